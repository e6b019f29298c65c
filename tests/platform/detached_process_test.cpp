#include "platform/detached_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "support/temp_dir.h"

TEST(DetachedProcess, StartsTheProgramWithItsArgumentsAsGiven) {
    TempDir tmp;
    const auto out = tmp / "out $x 'y'";
    // The argument with shell characters reaches the program as one untouched argument.
    // The file appears whole, by a rename, once the program has written it.
    ASSERT_TRUE(spawn_detached({"/bin/sh", "-c", "printf '%s' \"$1\" > \"$2.new\" && mv \"$2.new\" \"$2\"", "sh",
                                "a $b `c` 'd'", out.string()})
                    .has_value());
    for (int i = 0; i < 3000 && !std::filesystem::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(read_file(out), "a $b `c` 'd'");
}

TEST(DetachedProcess, MissingProgramIsTheSystemText) {
    auto started = spawn_detached({"/nonexistent/velmoran-program"});
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), std::make_error_code(std::errc::no_such_file_or_directory).message());
    EXPECT_FALSE(spawn_detached({}).has_value());
}

// What a library opened without close-on-exec (here /dev/urandom, low and high) never reaches the
// detached program, nor what that one starts in turn (the update script starts the next launcher).
TEST(DetachedProcess, TheProgramGetsNoDescriptorAboveTheStandardStreams) {
    TempDir tmp;
    const int urandom = ::open("/dev/urandom", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(urandom, 3);
    ASSERT_EQ(::dup2(urandom, 200), 200);
    const auto pid_file = tmp / "pid";
    // The shell writes its pid and becomes sleep, which opens nothing of its own.
    ASSERT_TRUE(spawn_detached({"/bin/sh", "-c", "echo $$ > \"$1.new\" && mv \"$1.new\" \"$1\" && exec sleep 60", "sh",
                                pid_file.string()}));
    ::close(urandom);
    ::close(200);
    for (int i = 0; i < 500 && !std::filesystem::exists(pid_file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const pid_t pid = std::stoi(read_file(pid_file));
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    // Read until it settles on what sleep keeps: the shell's own close-on-exec descriptors may still be
    // listed for a moment after its name changed (5 s at most).
    const std::set<std::string> standard{"0", "1", "2"};
    std::string comm;
    std::set<std::string> fds;
    for (int i = 0; i < 500; ++i) {
        std::ifstream(proc / "comm") >> comm;
        fds.clear();
        for (const auto& entry : std::filesystem::directory_iterator(proc / "fd")) fds.insert(entry.path().filename());
        if (comm == "sleep" && fds == standard) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(comm, "sleep");
    EXPECT_EQ(fds, standard);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}
