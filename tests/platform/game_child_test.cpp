// The game's process at the system level, as real processes: a game outlives the launcher that
// started it.
#include "platform/game_child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/temp_dir.h"

#ifdef VELMORAN_FAKE_JAVA
namespace {

void write_value(int fd, int value) { (void)!::write(fd, &value, sizeof value); }

}  // namespace

// The launcher is killed while its game runs: the game's output pipes lose their reader. The game
// writes on to both, its output lost, and ends by itself with its own code.
TEST(GameChild, AGameWhoseLauncherWasKilledWritesOnAndEndsWithItsOwnCode) {
    TempDir dir;
    const auto gone = dir / "launcher-gone";
    write_file(dir / "script", "out [fake game] running\\n\nwait-file " + gone.string() +
                                   "\nout [fake game] tick\\n\nsleep 20\nerr [fake game] warning\\n\nsleep 20\n"
                                   "repeat 1000 out [fake game] tick\\n\nexit 0\n");
    int result[2];
    ASSERT_EQ(::pipe2(result, O_CLOEXEC), 0);

    // The game's parent once its launcher has gone, in place of the system's first process, so that
    // its end can be seen. It reports the game's wait status, or -1 when something failed on its way.
    const pid_t reaper = ::fork();
    ASSERT_GE(reaper, 0);
    if (reaper == 0) {
        ::alarm(60);
        int started[2];
        if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0 || ::pipe2(started, O_CLOEXEC) != 0) _exit(1);
        const pid_t launcher = ::fork();
        if (launcher < 0) _exit(1);
        if (launcher == 0) {
            // The launcher: starts the game and reads its first output, then is killed.
            auto game = start_game_child(GameChildSpec{
                .argv = {VELMORAN_FAKE_JAVA},
                .work_dir = dir.path(),
                .env = {{"VELMORAN_AUTH_TOKEN", "tok"}, {"VELMORAN_FAKE_GAME_SCRIPT", (dir / "script").string()}},
            });
            char first = 0;
            const bool running = game && ::read(game->out.get(), &first, 1) == 1;
            write_value(started[1], running ? game->pid : -1);
            for (;;) ::pause();
        }
        ::close(started[1]);
        pid_t game = -1;
        const bool got = ::read(started[0], &game, sizeof game) == static_cast<ssize_t>(sizeof game);
        ::kill(launcher, SIGKILL);
        ::waitpid(launcher, nullptr, 0);
        if (!got || game <= 0) {
            write_value(result[1], -1);
            _exit(0);
        }
        write_file(gone, "");
        int status = 0;
        write_value(result[1], ::waitpid(game, &status, 0) == game ? status : -1);
        _exit(0);
    }
    ::close(result[1]);
    int status = -1;
    ASSERT_EQ(::read(result[0], &status, sizeof status), static_cast<ssize_t>(sizeof status));
    ::close(result[0]);
    ::waitpid(reaper, nullptr, 0);
    ASSERT_NE(status, -1);
    EXPECT_FALSE(WIFSIGNALED(status)) << "the game was ended by signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

// The game reads nothing of the launcher's own input: a launcher started with a file as its standard
// input keeps it to itself, and the game's input is empty, as the installer's and the update script's
// are.
TEST(GameChild, TheGameGetsNoneOfTheLaunchersInput) {
    TempDir dir;
    write_file(dir / "input", "the launcher's own input\n");
    const int saved = ::fcntl(0, F_DUPFD_CLOEXEC, 10);
    const int input = ::open((dir / "input").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(input, 0);
    ASSERT_EQ(::dup2(input, 0), 0);
    auto game = start_game_child(GameChildSpec{.argv = {"/bin/cat"}});
    if (saved >= 0) {
        ::dup2(saved, 0);
        ::close(saved);
    } else {
        ::close(0);
    }
    ::close(input);
    ASSERT_TRUE(game) << game.error();
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = ::read(game->out.get(), buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        ASSERT_GT(n, 0);
        out.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(reap_child(game->pid), 0);
    EXPECT_EQ(out, "");
}
