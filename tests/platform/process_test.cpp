#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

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
    for (const auto& c : cases) {
        auto done = run_process({.argv = {c.program.string()}, .work_dir = c.work_dir});
        ASSERT_FALSE(done) << c.program;
        EXPECT_EQ(done.error(), c.error);
        EXPECT_EQ(refused_program(done.error(), c.program), !c.work_dir) << c.error;
    }
    // Another program's failure, or a text that only begins like its name, is not this program's.
    EXPECT_FALSE(refused_program(missing_program.string() + "2: No such file or directory", missing_program));
    EXPECT_FALSE(refused_program("Resource temporarily unavailable", missing_program));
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
