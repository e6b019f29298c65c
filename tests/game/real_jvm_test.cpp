// A real JVM reads the command line the launcher builds: the class path with ":" and the session's
// properties from the private argument file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "game/game_process.h"
#include "game/launch_prepare.h"
#include "platform/game_child.h"
#include "platform/private_dir.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/unprivileged.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

#if defined(VELMORAN_JAVAC)
// Runs javac through the same child-process path the game uses, then waits for it and reaps it;
// the exit code must be 0. Because ASSERT only returns from this void helper, callers wrap it in
// ASSERT_NO_FATAL_FAILURE to stop the test.
void compile(const fs::path& source, const fs::path& classes) {
    fs::create_directories(classes);
    auto compiled = start_game_child({{VELMORAN_JAVAC, "-d", classes.string(), source.string()}, {}, {}});
    ASSERT_TRUE(compiled) << compiled.error();
    ASSERT_TRUE(wait_child_ended(compiled->pid));
    ASSERT_EQ(reap_child(compiled->pid).value_or(-1), 0);
}
#endif

// Starts the command as Play does and waits for the game to end and for the lines it is known to print
// last on each stream (the output readers may still be at work when the exit is reported): its exit
// code and its log lines.
struct GameRun {
    // This is the payload of the one game:exit event. It stays empty when the spawn fails or no
    // exit is seen in time.
    std::string exit_code;
    std::vector<std::string> lines;
};
// last_lines lists lines the program prints last on each stream. The wait ends only when every one
// of them has been logged as well as the exit, because output readers can trail the exit report.
GameRun run_until_exit(const LaunchCommand& command, const AuthState& session,
                       const std::vector<std::string>& last_lines = {}) {
    TestApp app;
    app.start();
    GameRun run;
    // If the spawn fails, an empty run comes back, so callers that check exit_code see it empty.
    const bool spawned = static_cast<bool>(spawn_game(command, session, app.app));
    EXPECT_TRUE(spawned);
    if (!spawned) return run;
    auto logged = [&] {
        std::vector<std::string> lines;
        for (const auto& e : app.host->events_named("game:log")) lines.push_back(Json::parse(e.payload));
        return lines;
    };
    auto done = [&] {
        const auto lines = logged();
        return !app.host->events_named("game:exit").empty() &&
               std::ranges::all_of(last_lines, [&](const std::string& l) { return std::ranges::count(lines, l) > 0; });
    };
    // The loop polls every 5 ms for up to 6000 rounds, about 30 s. On timeout it still falls
    // through to the checks below rather than failing here.
    for (int i = 0; i < 6000 && !done(); ++i) std::this_thread::sleep_for(5ms);
    const auto exits = app.host->events_named("game:exit");
    EXPECT_EQ(exits.size(), 1u);
    if (!exits.empty()) run.exit_code = exits[0].payload;
    run.lines = logged();
    return run;
}

}  // namespace

TEST(RealJvm, ReadsTheClassPathAndTheSessionFile) {
#if !defined(VELMORAN_JAVAC) || !defined(VELMORAN_JAVA)
    GTEST_SKIP() << "no JDK on this machine";
#else
    TempDir t;
    const fs::path game = t / "game";
    const fs::path classes = game / "libraries" / "app";
    write_file(t / "src" / "Main.java", R"(public class Main {
    public static void main(String[] args) {
        for (String p : new String[] {"velmoran.auth.token", "velmoran.auth.nick", "velmoran.auth.uuid", "java.class.path"})
            System.out.println(p + "=" + System.getProperty(p));
        System.out.println("args=" + String.join("|", args));
        System.err.println("cwd=" + System.getProperty("user.dir"));
    }
})");
    ASSERT_NO_FATAL_FAILURE(compile(t / "src" / "Main.java", classes));

    // Two libraries are listed: "app" is the folder of compiled classes, and "missing.jar" does
    // not exist. The class-path check expects both in order, joined by ':', so an absent library
    // is still listed.
    const VersionPaths loader = version_paths(game, "demo-1");
    write_file(loader.json, R"({"id":"demo-1","type":"release","mainClass":"Main","libraries":[
        {"downloads":{"artifact":{"path":"app"}}},{"downloads":{"artifact":{"path":"missing.jar"}}}],
        "arguments":{"game":["--username","${auth_player_name}"]}})");
    Settings settings;
    settings.memoryMb = 1024;
    settings.resolutionW = 854;
    settings.resolutionH = 480;
    // Quotes, a backslash, spaces and Cyrillic in the session values. The JVM reads them back
    // unchanged only if the argument file quotes and escapes them correctly.
    const AuthState session{"tok \"en\" \\ x", "Ник \"Q\" A B", "uuid-9"};
    fs::create_directories(t / "private");
    // The predicate passed to PrepareContext answers true for every input.
    auto cmd = prepare_launch_with(PrepareContext{t / "private", [](std::string_view) { return true; }}, loader,
                                   VELMORAN_JAVA, settings, session);
    ASSERT_TRUE(cmd) << cmd.error();

    // One expected last line comes from stdout (args) and one from stderr (cwd), so both readers
    // are waited for.
    const GameRun run = run_until_exit(*cmd, session, {"args=--username|Ник \"Q\" A B|--width|854|--height|480",
                                                      "cwd=" + (game / "instances" / "demo-1").string()});
    const std::vector<std::string>& lines = run.lines;
    auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_EQ(run.exit_code, "0") << ::testing::PrintToString(lines);
    EXPECT_TRUE(has("velmoran.auth.token=tok \"en\" \\ x")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has("velmoran.auth.nick=Ник \"Q\" A B"));
    EXPECT_TRUE(has("velmoran.auth.uuid=uuid-9"));
    EXPECT_TRUE(has("java.class.path=" + classes.string() + ":" + (game / "libraries" / "missing.jar").string()));
    EXPECT_TRUE(has("args=--username|Ник \"Q\" A B|--width|854|--height|480"));
    EXPECT_TRUE(has("cwd=" + (game / "instances" / "demo-1").string()));
    // The session argument file must already be removed once the game has ended.
    EXPECT_FALSE(fs::exists(*cmd->session_file));
#endif
}

// A crash log repeats every JVM option, the session's properties from the argument file among them: it
// is written into the launcher's private folder, where no other user can read it.
TEST(RealJvm, TheCrashLogStaysPrivate) {
#if !defined(VELMORAN_JAVAC) || !defined(VELMORAN_JAVA)
    GTEST_SKIP() << "no JDK on this machine";
#else
    TempDir t;
    const fs::path game = t / "game";
    // new long[1 << 30] needs 1073741824 × 8 bytes, about 8 GiB, far beyond the 1024 MB heap. The
    // resulting OutOfMemoryError becomes a JVM crash through the options set below.
    write_file(t / "src" / "Main.java", R"(public class Main {
    public static void main(String[] args) {
        long[] far_too_big = new long[1 << 30];
        System.out.println(far_too_big.length);
    }
})");
    ASSERT_NO_FATAL_FAILURE(compile(t / "src" / "Main.java", game / "libraries" / "app"));
    const VersionPaths loader = version_paths(game, "demo-1");
    write_file(loader.json, R"({"id":"demo-1","type":"release","mainClass":"Main",
        "libraries":[{"downloads":{"artifact":{"path":"app"}}}]})");
    Settings settings;
    settings.memoryMb = 1024;
    // The out-of-memory error, made a crash; no core file.
    settings.jvmArgs = "-XX:+CrashOnOutOfMemoryError -XX:-CreateCoredumpOnCrash";
    const AuthState session{"crash-secret-token", "Nick", "uuid-9"};
    // The crash log must land in this folder, because the prepared command points ErrorFile there.
    auto private_folder = ensure_private_dir(t / "cache" / "private");
    ASSERT_TRUE(private_folder) << private_folder.error();
    auto cmd = prepare_launch_with(PrepareContext{*private_folder, [](std::string_view) { return true; }}, loader,
                                   VELMORAN_JAVA, settings, session);
    ASSERT_TRUE(cmd) << cmd.error();

    const GameRun run = run_until_exit(*cmd, session);
    ASSERT_FALSE(run.exit_code.empty());
    EXPECT_NE(run.exit_code, "0");

    auto logs_in = [](const fs::path& dir) {
        std::vector<fs::path> out;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.path().filename().string().starts_with("hs_err_pid")) out.push_back(e.path());
        return out;
    };
    const auto logs = logs_in(*private_folder);
    // Only files whose names start with "hs_err_pid" count. The log must contain the token to
    // prove it is a log that repeats the session's options.
    ASSERT_EQ(logs.size(), 1u) << "the crash left no log in the private folder";
    EXPECT_NE(read_file(logs[0]).find("crash-secret-token"), std::string::npos) << "not the log that needs hiding";
    // Searching the whole temp tree must find the same single file, so no copy of the log lies
    // outside the private folder.
    EXPECT_EQ(logs_in(t.path()), logs) << "a crash log outside the private folder";

    // Another user reaches the folders around it, but not the log.
    fs::permissions(t.path(), fs::perms(0755));
    // The folders above are opened to other users so that a refusal can only come from the private
    // folder or the log itself, whose permissions are left as ensure_private_dir made them.
    fs::permissions(t / "cache", fs::perms(0755));
    as_unprivileged_user([&] {
        // errno is cleared first so the EACCES check reflects this open call alone.
        errno = 0;
        const int fd = ::open(logs[0].c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        EXPECT_LT(fd, 0);
        EXPECT_EQ(errno, EACCES);
    });
#endif
}
