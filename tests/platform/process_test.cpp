#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace {

ProcessSpec shell(const std::string& script, std::vector<std::string> args = {}) {
    ProcessSpec spec{.argv = {"/bin/sh", "-c", script, "sh"}};
    for (auto& a : args) spec.argv.push_back(std::move(a));
    return spec;
}

}  // namespace

TEST(Process, KeepsTheStreamsApartAndReportsTheExitCode) {
    auto done = run_process(shell("printf out; printf err >&2; exit 3"));
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->out, "out");
    EXPECT_EQ(done->err, "err");
    EXPECT_EQ(done->exit.code, 3);
    EXPECT_FALSE(done->exit.signal);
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
    ProcessSpec spec = shell(R"(pwd; echo "$VELMORAN_PROCESS_TEST_KEPT $VELMORAN_PROCESS_TEST_REPLACED $EXTRA")");
    spec.work_dir = dir.path();
    spec.env = {{"VELMORAN_PROCESS_TEST_REPLACED", "new"}, {"EXTRA", "x y"}};
    auto done = run_process(spec);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->out, dir.path().string() + "\nkept new x y\n");
    ::unsetenv("VELMORAN_PROCESS_TEST_KEPT");
    ::unsetenv("VELMORAN_PROCESS_TEST_REPLACED");
}

TEST(Process, StandardInputIsEmpty) {
    auto done = run_process({.argv = {"/bin/cat"}});
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->out, "");
    EXPECT_EQ(done->exit.code, 0);
}

TEST(Process, ReportsTheSignalThatEndedTheChild) {
    auto done = run_process(shell("kill -TERM $$; sleep 5"));
    ASSERT_TRUE(done) << done.error();
    EXPECT_FALSE(done->exit.code);
    EXPECT_EQ(done->exit.signal, SIGTERM);
}

TEST(Process, StartFailuresAreTheSystemsText) {
    TempDir dir;
    auto missing = run_process({.argv = {(dir.path() / "no-such-java").string(), "-version"}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");

    auto no_folder = run_process({.argv = {"/bin/true"}, .work_dir = dir.path() / "gone"});
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error(), "No such file or directory");

    const auto text = dir.path() / "not-a-program";
    ::close(::open(text.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    auto not_executable = run_process({.argv = {text.string()}});
    ASSERT_FALSE(not_executable);
    EXPECT_EQ(not_executable.error(), "Permission denied");
}

// A descriptor some library opened without close-on-exec must not reach the child.
TEST(Process, TheChildGetsNoDescriptorOfOurs) {
    int leaky = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(leaky, 3);
    auto done = run_process({.argv = {"/bin/ls", "/proc/self/fd"}});
    ::close(leaky);
    ASSERT_TRUE(done) << done.error();
    // ls itself holds 3 for the listing; nothing else beyond the three standard streams.
    EXPECT_EQ(done->out, "0\n1\n2\n3\n");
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
