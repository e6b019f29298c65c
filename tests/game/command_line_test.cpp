#include "game/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Argv = std::vector<std::string>;

// A client document modelled on the game maker's: its own "-cp ${classpath}" in the jvm list, a
// features-guarded demo and resolution, quick play and a Windows-only library.
const char* kParent = R"({
  "id": "1.21.1", "type": "release", "assets": "17", "mainClass": "net.client.Main",
  "libraries": [
    {"downloads": {"artifact": {"path": "com/a/a.jar"}}},
    {"downloads": {"artifact": {"path": "com/win/w.jar"}}, "rules": [{"action": "allow", "os": {"name": "windows"}}]},
    {"downloads": {"artifact": {"path": "com/lin/l.jar"}}, "rules": [{"action": "allow", "os": {"name": "linux"}}]},
    {"downloads": {}}
  ],
  "arguments": {
    "jvm": [
      {"rules": [{"action": "allow", "os": {"name": "osx"}}], "value": ["-XstartOnFirstThread"]},
      "-Djava.library.path=${natives_directory}",
      "-cp", "${classpath}"
    ],
    "game": [
      "--username", "${auth_player_name}", "--version", "${version_name}", "--gameDir", "${game_directory}",
      "--assetsDir", "${assets_root}", "--assetIndex", "${assets_index_name}", "--uuid", "${auth_uuid}",
      "--accessToken", "${auth_access_token}", "--userType", "${user_type}", "--versionType", "${version_type}",
      {"rules": [{"action": "allow", "features": {"is_demo_user": true}}], "value": "--demo"},
      {"rules": [{"action": "allow", "features": {"has_custom_resolution": true}}],
       "value": ["--width", "${resolution_width}", "--height", "${resolution_height}"]},
      "--quickPlayPath", "${quickPlayPath}"
    ]
  }
})";

// A loader modelled on NeoForge's: a module path with the class-path separator, a library the parent
// also lists, and its own game arguments.
const char* kLoader = R"({
  "id": "neoforge-21.1.251", "type": "release", "inheritsFrom": "1.21.1", "mainClass": "cpw.mods.Boot",
  "libraries": [
    {"downloads": {"artifact": {"path": "net/neo/loader.jar"}}},
    {"downloads": {"artifact": {"path": "com/a/a.jar"}}}
  ],
  "arguments": {
    "jvm": ["-p", "${library_directory}/net/neo/loader.jar${classpath_separator}${library_directory}/x.jar",
            "-DlibraryDirectory=${library_directory}"],
    "game": ["--fml.neoForgeVersion", "21.1.251", "--demo"]
  }
})";

VersionJson doc(const std::string& text) {
    auto read = read_version_json(text);
    EXPECT_TRUE(read.has_value()) << read.error();
    return *read;
}

struct Fixture {
    VersionPaths paths = version_paths("/g", "neoforge-21.1.251");
    Settings settings;
    AuthState session{"secret-token", "Steve", "uuid-1"};
    VersionJson loader = doc(kLoader);
    std::optional<VersionJson> parent = doc(kParent);
    const PlatformProfile* profile = &linux_profile();
    bool jar_exists = false;
    std::optional<std::filesystem::path> session_file;
    std::optional<std::filesystem::path> crash_log_dir;

    Fixture() {
        settings.memoryMb = 6144;
        settings.resolutionW = 1920;
        settings.resolutionH = 1080;
    }

    AssembledCommand build() const {
        return build_launch_command(CommandInputs{
            .loader_paths = paths,
            .java = "/g/runtime/jre21/bin/java",
            .settings = settings,
            .session = session,
            .loader = loader,
            .parent = parent ? &*parent : nullptr,
            .instance_dir = "/g/instances/neoforge-21.1.251",
            .natives_dir = "/p/velmoran-natives-neoforge-21.1.251",
            .loader_jar_exists = jar_exists,
            .profile = *profile,
            .session_file = session_file,
            .crash_log_dir = crash_log_dir,
        });
    }
    Argv args() const { return build().command.args; }
};

std::ptrdiff_t count(const Argv& args, std::string_view value) { return std::count(args.begin(), args.end(), value); }

Argv slice(const Argv& args, std::size_t from, std::size_t n) {
    return Argv(args.begin() + static_cast<std::ptrdiff_t>(from), args.begin() + static_cast<std::ptrdiff_t>(from + n));
}

}  // namespace

TEST(LaunchCommand, EveryArgumentInItsPlace) {
    Fixture f;
    const auto built = f.build();
    const Argv& a = built.command.args;
    const Argv expected = {
        "/g/runtime/jre21/bin/java", "-Xmx6144M", "-Xms512M", "-XX:+UseG1GC", "-XX:+ParallelRefProcEnabled",
        "-XX:MaxGCPauseMillis=200", "-XX:+UnlockExperimentalVMOptions", "-XX:G1NewSizePercent=20",
        "-XX:G1MaxNewSizePercent=40", "-XX:G1ReservePercent=20", "-XX:G1HeapWastePercent=5",
        "-XX:G1MixedGCCountTarget=4", "-XX:InitiatingHeapOccupancyPercent=15",
        "-XX:G1MixedGCLiveThresholdPercent=90", "-XX:G1RSetUpdatingPauseTimePercent=5", "-XX:SurvivorRatio=32",
        "-XX:+PerfDisableSharedMem", "-XX:MaxTenuringThreshold=1", "-XX:+DisableExplicitGC",
        "-XX:+UseStringDeduplication", "-XX:+OptimizeStringConcat", "-Dfile.encoding=UTF-8",
        "-Dstdout.encoding=UTF-8", "-Dstderr.encoding=UTF-8",
        "-Djava.library.path=/p/velmoran-natives-neoforge-21.1.251", "-Dminecraft.launcher.brand=VelmoranLauncher",
        "-Dminecraft.launcher.version=1.0.0", "-Dfml.ignoreInvalidMinecraftCertificates=true",
        "-Dfml.ignorePatchDiscrepancies=true", "-Dvelmoran.auth.token=secret-token", "-Dvelmoran.auth.nick=Steve",
        "-Dvelmoran.auth.uuid=uuid-1",
        // parent jvm: the osx entry drops out; the document's own -cp carries the class path, in which
        // the library both list stands once, at the parent's place, and the Windows one is missing
        "-Djava.library.path=/p/velmoran-natives-neoforge-21.1.251", "-cp",
        "/g/libraries/com/a/a.jar:/g/libraries/com/lin/l.jar:/g/libraries/net/neo/loader.jar",
        // loader jvm, with ":" between the module path's entries
        "-p", "/g/libraries/net/neo/loader.jar:/g/libraries/x.jar", "-DlibraryDirectory=/g/libraries",
        "cpw.mods.Boot",
        "--username", "Steve", "--version", "neoforge-21.1.251", "--gameDir", "/g/instances/neoforge-21.1.251",
        "--assetsDir", "/g/assets", "--assetIndex", "17", "--uuid", "uuid-1", "--accessToken", "0", "--userType",
        "legacy", "--versionType", "release",
        // the quick-play option and its empty value are gone, and so is the loader's --demo
        "--fml.neoForgeVersion", "21.1.251", "--width", "1920", "--height", "1080"};
    EXPECT_EQ(a, expected);
    EXPECT_EQ(built.command.work_dir, "/g/instances/neoforge-21.1.251");
    EXPECT_FALSE(built.command.session_file);
}

TEST(LaunchCommand, SettingsShapeTheEnds) {
    Fixture f;
    f.settings.fullscreen = true;
    f.settings.jvmArgs = "  -Xss2M\u00a0\u00a0-Dfoo=bar \u3000 \"a b\"\t";
    Argv a = f.args();
    EXPECT_EQ(a.back(), "--fullscreen");
    EXPECT_EQ(count(a, "--width"), 0);
    // The player's pieces come right after the two fml properties, quotes kept, split at the space.
    auto at = std::find(a.begin(), a.end(), "-Dfml.ignorePatchDiscrepancies=true") - a.begin() + 1;
    EXPECT_EQ(slice(a, static_cast<std::size_t>(at), 5),
              (Argv{"-Xss2M", "-Dfoo=bar", "\"a", "b\"", "-Dvelmoran.auth.token=secret-token"}));

    f.settings.jvmArgs = " \u00a0\t ";
    Fixture plain;
    f.settings.fullscreen = false;
    EXPECT_EQ(f.args(), plain.args());
}

TEST(LaunchCommand, ClassPathRule) {
    // Without a parent nothing carries the class path but the rule, and the loader's "-p" stops it.
    Fixture f;
    f.parent.reset();
    EXPECT_EQ(count(f.args(), "-cp"), 0);

    // No "-p" and no document naming the class path: the rule adds "-cp" once, before the main class.
    f.loader = doc(R"({"id":"plain","type":"release","mainClass":"M","libraries":[
        {"downloads":{"artifact":{"path":"a/b.jar"}}}]})");
    f.paths = version_paths("/g", "plain");
    Argv a = f.args();
    auto main_at = std::find(a.begin(), a.end(), "M");
    ASSERT_NE(main_at, a.end());
    EXPECT_EQ(*(main_at - 2), "-cp");
    EXPECT_EQ(*(main_at - 1), "/g/libraries/a/b.jar");
    // Without inheritsFrom: no fml properties, and the loader's jar ends the class path when it exists.
    EXPECT_EQ(count(a, "-Dfml.ignorePatchDiscrepancies=true"), 0);
    f.jar_exists = true;
    a = f.args();
    EXPECT_EQ(*(std::find(a.begin(), a.end(), "M") - 1), "/g/libraries/a/b.jar:/g/versions/plain/plain.jar");

    // The parent's own "-cp ${classpath}" means exactly one "-cp".
    Fixture g;
    g.loader = doc(R"({"id":"x","type":"t","inheritsFrom":"1.21.1","mainClass":"M","libraries":[]})");
    EXPECT_EQ(count(g.args(), "-cp"), 1);
}

TEST(LaunchCommand, VersionArgumentElements) {
    const LaunchVars vars = {{"a", "A"}, {"b", "${a}"}, {"empty", ""}};
    struct Case {
        const char* element;
        Argv out;
    };
    const Case cases[] = {
        {R"("x${a}y${b}z")", {"xAy${a}z"}},  // one pass: a value is never expanded again
        {R"("${unknown} ${a")", {"${unknown} ${a"}},
        {R"("${a${a}")", {"${aA"}},
        {R"({"rules":"nonsense","value":"v"})", {"v"}},
        {R"({"rules":[{"os":{"name":"windows"}}],"value":"v"})", {"v"}},  // a rule without action
        {R"({"rules":[{"action":"allow","os":{"name":"windows"}}],"value":"v"})", {}},
        {R"({"rules":[{"action":"allow","os":{"name":"linux"}}],"value":"${a}"})", {"A"}},
        {R"({"rules":[{"action":"allow","features":{"x":false}}],"value":"v"})", {}},
        {R"({"value":["p",1,"${a}",null]})", {"p", "A"}},
        {R"({"value":7})", {}},
        {R"({})", {}},
        {R"(12)", {}},
        {R"(["--demo"])", {}},
        {R"(null)", {}},
    };
    for (const auto& c : cases) {
        Argv out;
        append_version_args(Json::parse(c.element), vars, out, "linux");
        EXPECT_EQ(out, c.out) << c.element;
    }
}

TEST(LaunchCommand, CleanUpOfDemoAndQuickPlay) {
    Fixture f;
    f.parent.reset();
    f.loader = doc(R"({"id":"x","type":"t","mainClass":"M","libraries":[],"arguments":{"game":[
        "--demo","a","--demo","--quickPlayPath","${quickPlayPath}","--quickPlaySingleplayer","World",
        "--quickPlayMultiplayer","--quickPlayRealms",""]}})");
    f.settings.jvmArgs = "--demo";
    Argv a = f.args();
    EXPECT_EQ(count(a, "--demo"), 0);
    auto main_at = std::find(a.begin(), a.end(), "M") - a.begin();
    EXPECT_EQ(slice(a, static_cast<std::size_t>(main_at), 3), (Argv{"M", "a", "World"}));
}

TEST(LaunchCommand, SessionPropertiesGoToTheArgumentFile) {
    Fixture f;
    f.session_file = "/p/session-abc.args";
    const auto built = f.build();
    const Argv& a = built.command.args;
    for (const auto& arg : a) EXPECT_EQ(arg.find("secret-token"), std::string::npos) << arg;
    // The file takes the properties' place, between the player's options and the documents' options.
    auto at = std::find(a.begin(), a.end(), "@/p/session-abc.args");
    ASSERT_NE(at, a.end());
    EXPECT_EQ(*(at - 1), "-Dfml.ignorePatchDiscrepancies=true");
    EXPECT_EQ(*(at + 1), "-Djava.library.path=/p/velmoran-natives-neoforge-21.1.251");
    EXPECT_EQ(built.session_properties,
              (Argv{"-Dvelmoran.auth.token=secret-token", "-Dvelmoran.auth.nick=Steve", "-Dvelmoran.auth.uuid=uuid-1"}));
    EXPECT_EQ(built.command.session_file, f.session_file);
}

TEST(LaunchCommand, CrashLogsGoToThePrivateFolderUnlessThePlayerSaysOtherwise) {
    struct Case {
        std::optional<std::filesystem::path> dir;
        Argv options;  // nothing: neither option is there
    };
    const Case cases[] = {
        {std::nullopt, {}},
        {"/p", {"-XX:ErrorFile=/p/hs_err_pid%p.log", "-XX:ReplayDataFile=/p/replay_pid%p.log"}},
        {"/p/", {"-XX:ErrorFile=/p/hs_err_pid%p.log", "-XX:ReplayDataFile=/p/replay_pid%p.log"}},
        // The JVM would read "%p" in the folder's own name as the process id.
        {"/home/a%p b/.cache", {"-XX:ErrorFile=/home/a%%p b/.cache/hs_err_pid%p.log",
                                "-XX:ReplayDataFile=/home/a%%p b/.cache/replay_pid%p.log"}},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.crash_log_dir = c.dir;
        f.settings.jvmArgs = "-XX:ErrorFile=/mine/err.log";
        const Argv a = f.args();
        auto own = std::find(a.begin(), a.end(), "-XX:ErrorFile=/mine/err.log");
        ASSERT_NE(own, a.end());
        auto first = std::find_if(a.begin(), a.end(), [](const std::string& arg) {
            return arg.starts_with("-XX:ErrorFile=") || arg.starts_with("-XX:ReplayDataFile=");
        });
        if (c.options.empty()) {
            EXPECT_EQ(first, own) << a.size();
            continue;
        }
        // Right after the launcher's fixed properties, before the player's options (the last one wins).
        ASSERT_EQ(own - first, 2) << c.options[0];
        EXPECT_EQ((Argv{first, own}), c.options);
        EXPECT_EQ(*(first - 1), "-Dfml.ignorePatchDiscrepancies=true");
    }
}

TEST(LaunchCommand, WindowsProfile) {
    Fixture f;
    f.profile = &windows_profile();
    f.paths = version_paths("D:\\G", "neoforge-21.1.251", windows_profile());
    struct Case {
        std::string java;
        std::string program;
    };
    const Case cases[] = {
        {"D:\\G\\runtime\\jre21\\bin\\java.exe", "D:\\G\\runtime\\jre21\\bin\\javaw.exe"},
        {"D:\\G\\runtime\\jre21\\bin\\JAVA.EXE", "D:\\G\\runtime\\jre21\\bin\\JAVA.EXE"},
        {"D:\\G\\runtime\\jre21\\bin\\javaw.exe", "D:\\G\\runtime\\jre21\\bin\\javaw.exe"},
    };
    for (const auto& c : cases) {
        auto built = build_launch_command(CommandInputs{
            .loader_paths = f.paths, .java = c.java, .settings = f.settings, .session = f.session,
            .loader = f.loader, .parent = &*f.parent, .instance_dir = "D:\\G\\instances\\n",
            .natives_dir = "C:\\T\\n", .profile = windows_profile()});
        const Argv& a = built.command.args;
        EXPECT_EQ(a.front(), c.program);
        // ";" between entries, backslashes joined, the artifact's own slashes kept; Linux-only gone.
        EXPECT_NE(std::find(a.begin(), a.end(),
                            "D:\\G\\libraries\\com/a/a.jar;D:\\G\\libraries\\com/win/w.jar;"
                            "D:\\G\\libraries\\net/neo/loader.jar"),
                  a.end());
        EXPECT_NE(std::find(a.begin(), a.end(), "D:\\G\\assets"), a.end());
    }
    EXPECT_EQ(to_javaw_path("/rt/bin/java", linux_profile()), "/rt/bin/java");
}
