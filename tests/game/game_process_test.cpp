/*
 * Tests how the game's output is cut into log lines, how the last lines make a crash message, and
 * how the game's priority is lowered and given back. The FakeGame tests then run a scripted fake
 * Java runtime through spawn_game and read the events the app sends to the host: "game:log" per
 * line, then "game:state", "game:exit" and, on a failure, "game:error". The fake game also writes
 * a record of its arguments, folder, environment and argument files, and the tests check that
 * record.
 */
#include "game/game_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "game/output_lines.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Feeds each chunk to an OutputLines and collects what its callback emits; finish() is what
// flushes a last line that has no newline, such as "e" below.
std::vector<std::string> cut(const std::vector<std::string>& chunks, std::size_t max_line = OutputLines::kMaxLine) {
    std::vector<std::string> lines;
    OutputLines splitter([&](std::string line) { lines.push_back(std::move(line)); }, max_line);
    for (const auto& chunk : chunks) splitter.feed(chunk);
    splitter.finish();
    return lines;
}

}  // namespace

TEST(OutputLines, CutsTheStreamIntoLines) {
    using L = std::vector<std::string>;
    // CRLF and LF both end a line, lines that are empty or only white space are dropped, and a
    // lone CR inside a line stays.
    EXPECT_EQ(cut({"a\r\nb\n", "\r\n", "  \t\n", "c\rd\n", "e"}), (L{"a", "b", "c\rd", "e"}));
    EXPECT_EQ(cut({"  padded \n"}), (L{"  padded "}));  // stored untrimmed
    // A CR at the end of one read waits for the next read; only the one CR right before the LF is
    // removed, so "y\r\r\n" gives "y\r".
    EXPECT_EQ(cut({"x\r", "\ny\r\r\n"}), (L{"x", "y\r"}));
    EXPECT_EQ(cut({"\u00a0\u3000\n"}), (L{}));  // Unicode white space only
    // Invalid UTF-8 is replaced and the stream goes on.
    EXPECT_EQ(cut({"bad \xff\xfe here\n", "next\n"}), (L{"bad \ufffd\ufffd here", "next"}));
    // A sequence split across reads is whole again.
    EXPECT_EQ(cut({"\xd0", "\xaf\n"}), (L{"\u042f"}));
    // Over the limit a line is split, never inside a character.
    EXPECT_EQ(cut({"abcdefgh\n"}, 3), (L{"abc", "def", "gh"}));
    // The limit is in bytes: "ab" plus the two-byte Я would make 4 > 3, so the first piece stops
    // at "ab" (2 bytes), then "Яc" (3 bytes), then "d".
    EXPECT_EQ(cut({"ab\u042fcd"}, 3), (L{"ab", "\u042fc", "d"}));
    const std::string long_line(20000, 'x');
    // The default limit lets a 20000-byte line through whole, even though it arrives in two reads.
    EXPECT_EQ(cut({long_line.substr(0, 8192), long_line.substr(8192), "\n"}), (L{long_line}));
}

TEST(LogTail, KeepsSixtyOneAndReportsTwelve) {
    LogTail tail;
    for (int i = 1; i <= 100; ++i) tail.add("line " + std::to_string(i));
    auto lines = tail.lines();
    ASSERT_EQ(lines.size(), 61u);
    EXPECT_EQ(lines.front(), "line 40");
    std::string expected = "Игра аварийно закрылась с кодом 1.\nПоследние логи:";
    for (int i = 89; i <= 100; ++i) expected += "\nline " + std::to_string(i);
    EXPECT_EQ(crash_text(1, lines), expected);
    EXPECT_EQ(crash_text(-1073741819, {}), "Игра аварийно закрылась с кодом -1073741819.");
    EXPECT_EQ(crash_text(3, {"only"}), "Игра аварийно закрылась с кодом 3.\nПоследние логи:\nonly");
}

// Each run gives the current nice value 5. The game is lowered to 15, and after the 35-second wait
// it is set back to 5 only if 5 may be restored and the game was not reaped meanwhile. Setting it
// back after the reap would aim at a pid that is no longer the game's. If 5 cannot be restored,
// nothing is lowered at all.
TEST(GamePriority, LowersOnlyWhatItCanGiveBackAndNeverAfterTheReap) {
    struct Run {
        bool may_restore;
        bool ends_during_window;
        std::vector<std::pair<pid_t, int>> calls;
    };
    Run runs[] = {{true, false, {{42, 15}, {42, 5}}}, {true, true, {{42, 15}}}, {false, false, {}}};
    for (auto& run : runs) {
        // Pid 42 with no real process: every effect goes through the PriorityOps below, so no real
        // process is touched.
        auto watch = std::make_shared<GameWatch>(42, std::nullopt);
        std::vector<std::pair<pid_t, int>> calls;
        std::chrono::milliseconds waited{0};
        lower_game_priority(watch, PriorityOps{
            .current_nice = [] { return 5; },
            .may_restore = [&](int nice) { return nice == 5 && run.may_restore; },
            .set_nice = [&](pid_t pid, int nice) { calls.emplace_back(pid, nice); },
            // The exit waiter reaps the game while the thread sleeps.
            .wait = [&](std::unique_lock<std::mutex>&, GameWatch& w, std::chrono::milliseconds time) {
                waited = time;
                // Sets the flag as the exit waiter would after reaping the game during the wait.
                if (run.ends_during_window) w.reaping.reaped = true;
            },
        });
        EXPECT_EQ(calls, run.calls);
        EXPECT_EQ(waited, std::chrono::milliseconds(35000));
    }
}

namespace {

#ifdef VELMORAN_FAKE_JAVA
// The fake Java runtime as the game, with its script and record in a temporary folder.
struct FakeGame : ::testing::Test {
    TempDir dir;
    TestApp t;
    AuthState session{"tok-1", "Стив", "uuid-1"};

    // Marks the game as running, as a launcher does before it spawns one. It points the fake Java
    // runtime at its script and record file, and sets a launcher token that the game's environment
    // must not get.
    void SetUp() override {
        t.start();
        *t.state().game_running.lock() = true;
        ::setenv("VELMORAN_FAKE_JAVA_RECORD", (dir / "record.jsonl").c_str(), 1);
        ::setenv("VELMORAN_FAKE_GAME_SCRIPT", (dir / "script").c_str(), 1);
        ::setenv("VELMORAN_AUTH_TOKEN", "launcher's own", 1);  // replaced for the game
    }
    void TearDown() override {
        ::unsetenv("VELMORAN_FAKE_JAVA_RECORD");
        ::unsetenv("VELMORAN_FAKE_GAME_SCRIPT");
        ::unsetenv("VELMORAN_AUTH_TOKEN");
    }

    // The argument with a space checks that arguments reach the game whole, without being split.
    // There is no session file by default.
    LaunchCommand command(const std::string& script) {
        write_file(dir / "script", script);
        fs::create_directories(dir / "instance");
        return LaunchCommand{{VELMORAN_FAKE_JAVA, "-Xmx1M", "Main", "--arg with space"}, dir / "instance", {}};
    }

    // Plays the script and waits until the game's last event and, the output readers being threads of
    // their own, until at least `lines` log lines have arrived.
    void play(const std::string& script, bool expect_error, std::size_t lines = 0) {
        const char* last = expect_error ? "game:error" : "game:exit";
        // Counting events before the spawn lets one test call play several times.
        const std::size_t before = t.host->events_named(last).size();
        ASSERT_TRUE(spawn_game(command(script), session, t.app));
        const auto done = [&] {
            return t.host->events_named(last).size() > before && t.host->events_named("game:log").size() >= lines;
        };
        // Polls every 5 ms for at most 2000 rounds, about 10 seconds.
        for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(5ms);
        ASSERT_TRUE(done());
        // After a clean exit, waits a little more so that a late "game:error" would show up in
        // after_logs.
        if (!expect_error) std::this_thread::sleep_for(400ms);  // no late error
    }

    std::vector<std::string> logs() const {
        std::vector<std::string> out;
        // Each log payload is a JSON string.
        for (const auto& e : t.host->events_named("game:log")) out.push_back(Json::parse(e.payload));
        return out;
    }
    std::vector<std::string> after_logs() const {
        std::vector<std::string> out;
        // Every event except the logs, as "name payload", in the order the host got them.
        for (const auto& e : t.host->events())
            if (e.name != "game:log") out.push_back(e.name + " " + e.payload);
        return out;
    }
};

}  // namespace

TEST_F(FakeGame, ExitZeroEndsIdleWithoutAnError) {
    play("out hello\\n\nsleep 100\nexit 0\n", false, 1);
    EXPECT_EQ(logs(), (std::vector<std::string>{"hello"}));
    EXPECT_EQ(after_logs(), (std::vector<std::string>{"game:state \"idle\"", "game:exit 0"}));
    EXPECT_FALSE(*t.state().game_running.lock());

    // The game ran in the instance with its arguments and the session in its environment.
    Json run = Json::parse(read_file(dir / "record.jsonl"));
    EXPECT_EQ(run["args"], Json::parse(R"([")" VELMORAN_FAKE_JAVA R"(","-Xmx1M","Main","--arg with space"])"));
    EXPECT_EQ(fs::path(run["cwd"].get<std::string>()), fs::canonical(dir / "instance"));
    // The session's token replaces the launcher's own value set in SetUp.
    EXPECT_EQ(run["env"]["VELMORAN_AUTH_TOKEN"], "tok-1");
    EXPECT_EQ(run["env"]["VELMORAN_AUTH_NICK"], "Стив");
    EXPECT_EQ(run["env"]["VELMORAN_AUTH_UUID"], "uuid-1");
}

// 40 ticks, "line A", the stderr line, the 20000-byte line and 9 "e" lines make 52. The blank line
// and the two white-space lines are dropped, and \xff becomes U+FFFD.
TEST_F(FakeGame, ACrashReportsTheLastTwelveLines) {
    play("repeat 40 out tick\\n\nout line A\\r\\n\n\nerr   \\n\nerr \\t\\n\nerr on stderr \\xff end\\r\\n\n"
         "out " + std::string(20000, 'w') + "\\n\nsleep 100\nrepeat 9 err e\\n\nsleep 100\nexit 1\n",
         true);
    const auto lines = logs();
    ASSERT_EQ(lines.size(), 52u);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "line A"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "on stderr \ufffd end"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(20000, 'w')), lines.end());
    // Idle state, exit code and the error: three events besides the logs.
    EXPECT_EQ(after_logs().size(), 3u);
    EXPECT_EQ(after_logs()[0], "game:state \"idle\"");
    EXPECT_EQ(after_logs()[1], "game:exit 1");
    // The two streams interleave in any order, so the tail's last twelve are checked as a set.
    const std::string error = Json::parse(t.host->events_named("game:error")[0].payload);
    const std::string head = "Игра аварийно закрылась с кодом 1.\nПоследние логи:\n";
    ASSERT_TRUE(error.starts_with(head)) << error;
    std::vector<std::string> last;
    std::string rest = error.substr(head.size());
    // Splits the quoted tail at each newline; the last piece has none, so it is added after the
    // loop.
    for (std::size_t at; (at = rest.find('\n')) != std::string::npos; rest.erase(0, at + 1)) last.push_back(rest.substr(0, at));
    last.push_back(rest);
    EXPECT_EQ(last.size(), 12u);
    // The sleeps put the nine "e" lines last, so the twelve are those nine plus three earlier
    // lines.
    EXPECT_EQ(std::count(last.begin(), last.end(), "e"), 9);
    EXPECT_FALSE(*t.state().game_running.lock());
}

TEST_F(FakeGame, ExitCodesAndSignals) {
    // Exit 3 with no output gives a message with no log header.
    play("exit 3\n", true);
    EXPECT_EQ(Json::parse(t.host->events_named("game:error")[0].payload), "Игра аварийно закрылась с кодом 3.");
    play("out dying\\n\nsleep 50\nsignal 9\n", true);
    // A kill by signal 9 is reported as 128 + 9 = 137; index 1 is this test's second play.
    EXPECT_EQ(t.host->events_named("game:exit")[1].payload, "137");
    EXPECT_EQ(Json::parse(t.host->events_named("game:error")[1].payload),
              "Игра аварийно закрылась с кодом 137.\nПоследние логи:\ndying");
}

TEST_F(FakeGame, TheSessionFileGoesOnceTheGameRuns) {
    auto cmd = command("out started\\n\nwait-file " + (dir / "stop").string() + "\nexit 0\n");
    cmd.session_file = dir / "session.args";
    write_file(*cmd.session_file, "\"-Dvelmoran.auth.token=tok-1\"\n");
    // The session file goes to the runtime as an @argfile right after the program path.
    cmd.args.insert(cmd.args.begin() + 1, "@" + cmd.session_file->string());
    ASSERT_TRUE(spawn_game(cmd, session, t.app));
    // The first log line shows the game is running; waits at most about 5 seconds.
    for (int i = 0; i < 1000 && t.host->events_named("game:log").empty(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(logs(), (std::vector<std::string>{"started"}));
    // The game read it (its record holds the content), and now it is gone while the game still runs.
    EXPECT_FALSE(fs::exists(*cmd.session_file));
    EXPECT_TRUE(*t.state().game_running.lock());
    Json run = Json::parse(read_file(dir / "record.jsonl"));
    // The fake runtime recorded the argfile's content, so it was read before the file was removed.
    EXPECT_EQ(run["argfiles"][cmd.session_file->string()], "\"-Dvelmoran.auth.token=tok-1\"\n");
    // The script waits for this file; writing it lets the game exit.
    write_file(dir / "stop", "");
    for (int i = 0; i < 1000 && t.host->events_named("game:exit").empty(); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(*t.state().game_running.lock());
}

// The text names what the system refused: the program, or the folder.
TEST_F(FakeGame, ASpawnFailureNamesWhatWasRefused) {
    auto cmd = command("");
    cmd.args[0] = (dir / "no-such-java").string();
    cmd.session_file = dir / "session.args";
    write_file(*cmd.session_file, "x");
    auto spawned = spawn_game(cmd, session, t.app);
    ASSERT_FALSE(spawned);
    // The error names the program the system refused, together with the system's reason.
    EXPECT_EQ(spawned.error(), cmd.args[0] + ": No such file or directory");
    // The session file is removed even when the spawn fails, and no event is sent.
    EXPECT_FALSE(fs::exists(*cmd.session_file));
    EXPECT_TRUE(t.host->events().empty());

    cmd = command("");
    cmd.work_dir = dir / "no-such-folder";
    // With the program present but the working folder missing, the error names the folder.
    EXPECT_EQ(spawn_game(cmd, session, t.app).error(), cmd.work_dir.string() + ": No such file or directory");
}
#endif
