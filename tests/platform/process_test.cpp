#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

ProcessSpec shell(const std::string& script, std::vector<std::string> args = {}) {
    ProcessSpec spec{.argv = {"/bin/sh", "-c", script, "sh"}};
    for (auto& a : args) spec.argv.push_back(std::move(a));
    return spec;
}

}  // namespace

// Both ways of starting a child (posix_spawn, and the fork of one that dies with its parent) give it
// the same streams, folder, environment and descriptors, and name the same refusals.
constexpr bool kBothStarts[] = {false, true};

TEST(Process, KeepsTheStreamsApartAndReportsTheExitCode) {
    for (const bool ends_with_parent : kBothStarts) {
        SCOPED_TRACE(ends_with_parent);
        ProcessSpec spec = shell("printf out; printf err >&2; exit 3");
        spec.ends_with_parent = ends_with_parent;
        auto done = run_process(spec);
        ASSERT_TRUE(done) << done.error();
        EXPECT_EQ(done->out, "out");
        EXPECT_EQ(done->err, "err");
        EXPECT_EQ(done->exit.code, 3);
        EXPECT_FALSE(done->exit.signal);
    }
}

// A child that fills one pipe while we would be reading the other must not stall either side.
TEST(Process, DrainsBothStreamsAtOnce) {
    auto done = run_process(shell("head -c 1048576 /dev/zero >&2; head -c 3145728 /dev/zero; head -c 70000 /dev/zero >&2"));
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->out.size(), 3145728u);
    EXPECT_EQ(done->err.size(), 1048576u + 70000u);
    EXPECT_EQ(done->exit.code, 0);
}

TEST(Process, PassesArgumentsAsTheyAre) {
    auto done = run_process(shell(R"(for a in "$@"; do printf '[%s]' "$a"; done)", {"a b", "$(id)", "c;d", "", "*"}));
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->out, "[a b][$(id)][c;d][][*]");
}

TEST(Process, RunsInTheGivenFolderWithTheAddedEnvironment) {
    TempDir dir;
    ::setenv("VELMORAN_PROCESS_TEST_KEPT", "kept", 1);
    ::setenv("VELMORAN_PROCESS_TEST_REPLACED", "old", 1);
    for (const bool ends_with_parent : kBothStarts) {
        SCOPED_TRACE(ends_with_parent);
        ProcessSpec spec = shell(R"(pwd; echo "$VELMORAN_PROCESS_TEST_KEPT $VELMORAN_PROCESS_TEST_REPLACED $EXTRA")");
        spec.work_dir = dir.path();
        spec.env = {{"VELMORAN_PROCESS_TEST_REPLACED", "new"}, {"EXTRA", "x y"}};
        spec.ends_with_parent = ends_with_parent;
        auto done = run_process(spec);
        ASSERT_TRUE(done) << done.error();
        EXPECT_EQ(done->out, dir.path().string() + "\nkept new x y\n");
    }
    ::unsetenv("VELMORAN_PROCESS_TEST_KEPT");
    ::unsetenv("VELMORAN_PROCESS_TEST_REPLACED");
}

TEST(Process, StandardInputIsEmpty) {
    for (const bool ends_with_parent : kBothStarts) {
        SCOPED_TRACE(ends_with_parent);
        auto done = run_process({.argv = {"/bin/cat"}, .ends_with_parent = ends_with_parent});
        ASSERT_TRUE(done) << done.error();
        EXPECT_EQ(done->out, "");
        EXPECT_EQ(done->exit.code, 0);
    }
}

TEST(Process, ReportsTheSignalThatEndedTheChild) {
    auto done = run_process(shell("kill -TERM $$; sleep 5"));
    ASSERT_TRUE(done) << done.error();
    EXPECT_FALSE(done->exit.code);
    EXPECT_EQ(done->exit.signal, SIGTERM);
}

// A start the system refuses names what it refused: the program, or the working folder.
TEST(Process, StartFailuresNameWhatTheSystemRefused) {
    TempDir dir;
    const auto missing_program = dir.path() / "no-such-java";
    const auto text = dir.path() / "not-a-program";
    ::close(::open(text.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    const auto cut = dir.path() / "cut";
    write_file(cut,
               "\x7f"
               "ELF" +
                   std::string(12, '\0'));
    fs::permissions(cut, fs::perms::owner_all);
    const auto no_interpreter = dir.path() / "script";
    write_file(no_interpreter, "#!/nonexistent/shell\n");
    fs::permissions(no_interpreter, fs::perms::owner_all);
    struct Case {
        fs::path program;
        std::optional<fs::path> work_dir;
        std::string error;
    };
    const Case cases[] = {
        {missing_program, std::nullopt, missing_program.string() + ": No such file or directory"},
        {text, std::nullopt, text.string() + ": Permission denied"},
        {cut, std::nullopt, cut.string() + ": Exec format error"},
        {no_interpreter, std::nullopt, no_interpreter.string() + ": No such file or directory"},
        {"/bin/true", dir.path() / "gone", (dir.path() / "gone").string() + ": No such file or directory"},
    };
    for (const bool ends_with_parent : kBothStarts) {
        for (const auto& c : cases) {
            auto done = run_process({.argv = {c.program.string()}, .work_dir = c.work_dir, .ends_with_parent = ends_with_parent});
            ASSERT_FALSE(done) << c.program << " " << ends_with_parent;
            EXPECT_EQ(done.error(), c.error);
            EXPECT_EQ(refused_program(done.error(), c.program), !c.work_dir) << c.error;
        }
    }
    // Another program's failure, or a text that only begins like its name, is not this program's.
    EXPECT_FALSE(refused_program(missing_program.string() + "2: No such file or directory", missing_program));
    EXPECT_FALSE(refused_program("Resource temporarily unavailable", missing_program));
}

// A descriptor some library opened without close-on-exec must not reach the child.
TEST(Process, TheChildGetsNoDescriptorOfOurs) {
    int leaky = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(leaky, 3);
    for (const bool ends_with_parent : kBothStarts) {
        SCOPED_TRACE(ends_with_parent);
        auto done = run_process({.argv = {"/bin/ls", "/proc/self/fd"}, .ends_with_parent = ends_with_parent});
        ASSERT_TRUE(done) << done.error();
        // ls itself holds 3 for the listing; nothing else beyond the three standard streams.
        EXPECT_EQ(done->out, "0\n1\n2\n3\n");
    }
    ::close(leaky);
}

// A child started to die with its parent is killed once the thread that started it ends (as when the
// launcher is killed); one started the ordinary way runs on.
TEST(Process, AChildThatEndsWithItsParentEndsWithTheStartingThread) {
    for (const bool ends_with_parent : kBothStarts) {
        SCOPED_TRACE(ends_with_parent);
        pid_t pid = -1;
        int ended = -1;
        std::thread starter([&] {
            auto child = ChildProcess::start({.argv = {"/bin/sleep", "600"}, .ends_with_parent = ends_with_parent});
            if (!child) return;
            pid = child->pid();
            ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        });  // the ChildProcess is dropped unwaited: the child is left running
        starter.join();
        ASSERT_GT(pid, 0);
        ASSERT_GE(ended, 0) << std::strerror(errno);
        pollfd wait{ended, POLLIN, 0};
        if (ends_with_parent) {
            // Waited for without a bound of its own: the test's time-out turns a child left running
            // into a failure.
            while (::poll(&wait, 1, -1) < 0 && errno == EINTR) {
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        } else {
            EXPECT_EQ(::poll(&wait, 1, 0), 0) << "nothing ended it";
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::close(ended);
    }
}

TEST(Process, SinksGetTheOutputAsItArrives) {
    auto child = ChildProcess::start(shell("printf 'a\\n'; printf 'e' >&2; printf 'b\\n'"));
    ASSERT_TRUE(child) << child.error();
    EXPECT_GT(child->pid(), 0);
    std::string out, err;
    auto done = child->wait({.on_out = [&](std::string_view c) { out += c; }, .on_err = [&](std::string_view c) { err += c; }});
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(out, "a\nb\n");
    EXPECT_EQ(err, "e");
    EXPECT_EQ(done->out, "");
    EXPECT_EQ(done->err, "");
}
