// Play from an empty game folder to a running game and back to idle, against the world over HTTPS:
// the real pipeline, the real instance preparation and command line, and the fake runtime's game.
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <thread>

#include "app/dispatcher.h"
#include "app/startup.h"
#include "core/game_dir.h"
#include "core/game_folders.h"
#include "game/launch_command.h"
#include "game/launch_steps.h"
#include "game/neoforge_install.h"
#include "install_checks.h"
#include "world/account_routes.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The maker's loader bundle as NeoForge's own documents have it: inheriting the client, with a
// library of its own, a JVM argument and a game argument.
constexpr const char* kLoaderDocument = R"({"id":"neoforge-21.1.251","type":"release","inheritsFrom":"1.21.1",
    "mainClass":"cpw.mods.bootstraplauncher.BootstrapLauncher",
    "libraries":[{"name":"net.neoforged:loader:1","downloads":{"artifact":{"path":"net/neoforged/loader/1/loader-1.jar"}}}],
    "arguments":{"game":["--fml.neoForgeVersion","21.1.251"],"jvm":["-DlibraryDirectory=${library_directory}"]}})";

template <class Pred>
bool wait_for(Pred pred, int ms = 20000) {
    for (int i = 0; i < ms / 5; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return pred();
}

struct PlayToGame : ::testing::Test {
    World world;
    GameFixture game{world};
    AccountServer account{world};
    GameApp g;
    TempDir scratch;

    void SetUp() override {
        {
            auto store = g.state.store.lock();
            store->auth = AuthState{AccountServer::kToken, "Stored", "stored-uuid"};
            store->lastVersion = "1.21.1";
            store->settings.gameDir = g.game_dir.string();
            store->settings.memoryMb = 4096;
            store->settings.resolutionW = 1280;
            store->settings.resolutionH = 720;
            store->settings.jvmArgs = " -Dplayer.option=1 ";
        }
        // Weak: the host belongs to the app, and a strong handle here would keep both alive forever.
        g.t.host->close_allowed = [app = std::weak_ptr<App>(g.t.app)] {
            auto held = app.lock();
            return !held || on_close_requested(*held);
        };
        ::setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
        ::setenv("VELMORAN_FAKE_JAVA_RECORD", (scratch / "record.jsonl").c_str(), 1);
        ::setenv("VELMORAN_FAKE_GAME_SCRIPT", (scratch / "script").c_str(), 1);
        game.neoforge.serve_bundle(BundleKind::Complete, kLoaderDocument,
                                   {{"libraries/net/neoforged/loader/1/loader-1.jar", "loader jar"}});
        game.pack.publish({{"pack.jar", "pack mod"}});
        write_file(g.game_dir / "config" / "pack.toml", "option = 1");
    }
    void TearDown() override {
        ::unsetenv("XDG_CACHE_HOME");
        ::unsetenv("VELMORAN_FAKE_JAVA_RECORD");
        ::unsetenv("VELMORAN_FAKE_GAME_SCRIPT");
    }

    // Plays through the launch pipeline with its pauses skipped.
    Json play(const std::string& script) {
        write_file(scratch / "script", script);
        LaunchSteps steps = launch_steps();
        steps.pause = [](std::chrono::milliseconds) {};
        return *game_launch_with(g.t.app, g.state, steps);
    }
    // Plays as the page does: the command through the dispatcher, every step as shipped.
    Json play_command(const std::string& script) {
        write_file(scratch / "script", script);
        return Json::parse(dispatch_command(g.t.app, "game_launch", Json::object()).text);
    }

    std::vector<std::string> named(const char* name) const {
        std::vector<std::string> out;
        for (const auto& e : g.t.host->events_named(name)) out.push_back(e.payload);
        return out;
    }

    // Plays a game that prints a line and ends, and waits for the end: the Play's error text, or
    // nothing when the game ran and ended.
    std::optional<std::string> play_to_the_end() {
        const std::size_t exits = named("game:exit").size(), errors = named("game:error").size();
        EXPECT_EQ(play("out ready\\n\nexit 0\n"), (Json{{"ok", true}}));
        EXPECT_TRUE(wait_for(
            [&] { return named("game:exit").size() > exits || named("game:error").size() > errors; }));
        EXPECT_TRUE(wait_for([&] { return !*g.state.launch_busy.lock() && !*g.state.game_running.lock(); }));
        if (named("game:error").size() > errors)
            return Json::parse(named("game:error").back()).get<std::string>();
        return std::nullopt;
    }
};

}  // namespace

TEST_F(PlayToGame, FromAnEmptyFolderToARunningGameAndBack) {
    const fs::path stop = scratch / "stop";
    ASSERT_EQ(play_command("out game ready\\n\nwait-file " + stop.string() + "\nout bye\\n\nexit 0\n"), (Json{{"ok", true}}));
    ASSERT_TRUE(wait_for([&] { return !named("game:log").empty() || !named("game:error").empty(); }));
    ASSERT_TRUE(named("game:error").empty()) << named("game:error")[0];
    EXPECT_EQ(named("game:log"), (std::vector<std::string>{R"("game ready")"}));
    EXPECT_EQ(named("game:state"), (std::vector<std::string>{R"("running")"}));
    EXPECT_TRUE(*g.state.game_running.lock());

    // While it runs: a second Play is refused, and so is closing the window.
    EXPECT_EQ(dispatch_command(g.t.app, "game_launch", Json::object()).text,
              R"({"ok":false,"error":"Игра уже запущена"})");
    dispatch_command(g.t.app, "win_close", Json::object());
    EXPECT_FALSE(g.t.host->closed);

    // The command line, argument by argument.
    Json run = Json::parse(read_file(scratch / "record.jsonl"));
    const fs::path G = g.game_dir, I = G / "instances" / kLoaderId;
    const fs::path private_folder = scratch / "cache" / "community.velmoran.launcher";
    const fs::path natives = private_folder / ("velmoran-natives-" + std::string(kLoaderId));
    std::vector<std::string> args = run["args"];
    ASSERT_GT(args.size(), 40u);
    std::vector<std::string> expected = {(G / "runtime/jre21/bin/java").string(), "-Xmx4096M", "-Xms512M"};
    for (std::size_t i = 3; i < 21; ++i) expected.push_back(args[i]);  // the fixed tuning options
    EXPECT_EQ(args[3], "-XX:+UseG1GC");
    EXPECT_EQ(args[20], "-XX:+OptimizeStringConcat");
    std::string class_path;
    for (const auto* lib : game.linux_libraries()) class_path += (G / "libraries" / lib->path).string() + ":";
    class_path += (G / "libraries" / game.natives.path).string() + ":" +
                  (G / "libraries/net/neoforged/loader/1/loader-1.jar").string();
    ASSERT_EQ(run["argfiles"].size(), 1u);
    const std::string session_file = run["argfiles"].begin().key();
    const std::vector<std::string> rest = {
        "-Dfile.encoding=UTF-8", "-Dstdout.encoding=UTF-8", "-Dstderr.encoding=UTF-8",
        "-Djava.library.path=" + natives.string(), "-Dminecraft.launcher.brand=VelmoranLauncher",
        "-Dminecraft.launcher.version=1.0.0", "-Dfml.ignoreInvalidMinecraftCertificates=true",
        "-Dfml.ignorePatchDiscrepancies=true", "-XX:ErrorFile=" + (private_folder / "hs_err_pid%p.log").string(),
        "-XX:ReplayDataFile=" + (private_folder / "replay_pid%p.log").string(), "-Dplayer.option=1", "@" + session_file,
        "-Djava.library.path=" + natives.string(), "-cp", class_path, "-DlibraryDirectory=" + (G / "libraries").string(),
        "cpw.mods.bootstraplauncher.BootstrapLauncher", "--username", AccountServer::kNick, "--version", std::string(kLoaderId),
        "--gameDir", I.string(), "--assetsDir", (G / "assets").string(), "--assetIndex", game.asset_id, "--uuid",
        AccountServer::kUuid, "--accessToken", "0", "--fml.neoForgeVersion", "21.1.251", "--width", "1280",
        "--height", "720"};
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(args, expected);
    EXPECT_EQ(run["argfiles"][session_file], "\"-Dvelmoran.auth.token=token-1\"\n\"-Dvelmoran.auth.nick=Player\"\n"
                                             "\"-Dvelmoran.auth.uuid=uuid-1\"\n");
    EXPECT_EQ(fs::path(run["cwd"].get<std::string>()), I);
    EXPECT_EQ(run["env"]["VELMORAN_AUTH_TOKEN"], "token-1");
    EXPECT_EQ(run["env"]["VELMORAN_AUTH_NICK"], "Player");
    EXPECT_EQ(run["env"]["VELMORAN_AUTH_UUID"], "uuid-1");
    EXPECT_FALSE(fs::exists(session_file));  // gone once the game printed

    // The loader from the maker's bundle, the pack's mod, and the instance made of them.
    EXPECT_EQ(read_file(G / "libraries/net/neoforged/loader/1/loader-1.jar"), "loader jar");
    EXPECT_EQ(read_file(G / "mods" / "pack.jar"), "pack mod");
    EXPECT_EQ(read_file(I / "mods" / "pack.jar"), "pack mod");
    EXPECT_EQ(read_file(I / "config" / "pack.toml"), "option = 1");
    EXPECT_EQ(read_file(I / "config" / "fml.toml"), "");
    EXPECT_EQ(read_file(I / "options.txt"), "lang:ru_ru\n");
    EXPECT_EQ(read_file(G / "options.txt"), "lang:ru_ru\n");
    EXPECT_TRUE(fs::is_directory(natives));

    // Every file the Play wrote lies where the leftover sweep of a later Play reaches: a writer in a
    // folder of its own must enter it in the table of write folders.
    const auto write_folders = game_write_folders(G);
    auto swept = [&](const fs::path& folder) {
        return std::ranges::any_of(write_folders, [&](const auto& row) {
            const auto& [root, depth] = row;
            if (folder == root) return true;
            auto [in_root, in_folder] = std::ranges::mismatch(root, folder);
            return depth == SweepDepth::Tree && in_root == root.end() && in_folder != folder.end();
        });
    };
    for (const auto& entry : fs::recursive_directory_iterator(G)) {
        if (entry.is_directory()) continue;
        EXPECT_TRUE(swept(entry.path().parent_path())) << entry.path();
    }

    // The game ends: back to idle.
    write_file(stop, "");
    ASSERT_TRUE(wait_for([&] { return !named("game:exit").empty(); }));
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(named("game:state"), (std::vector<std::string>{R"("running")", R"("idle")"}));
    EXPECT_EQ(named("game:exit"), (std::vector<std::string>{"0"}));
    EXPECT_TRUE(named("game:error").empty());
    EXPECT_FALSE(*g.state.game_running.lock());
    EXPECT_FALSE(*g.state.launch_busy.lock());
    std::vector<std::string> stages;
    for (const auto& e : stage_events(*g.t.host))
        if (stages.empty() || stages.back() != e.stage) stages.push_back(e.stage);
    EXPECT_EQ(stages, (std::vector<std::string>{"Проверка Java", "java", "Java готова", "Проверка клиента", "manifest",
                                                "libraries", "assets", "Клиент готов", "Проверка NeoForge",
                                                "neoforge", "mods", "NeoForge готов", "Подготовка запуска", "Запуск игры", "done"}));
    // The page's events in their order, logs aside.
    std::vector<std::string> order;
    for (const auto& e : g.t.host->events())
        if (e.name == "game:state" || e.name == "game:exit" || e.name == "game:error" ||
            (e.name == "game:progress" && Json::parse(e.payload)["stage"] == "done"))
            order.push_back(e.name);
    EXPECT_EQ(order, (std::vector<std::string>{"game:state", "game:progress", "game:state", "game:exit"}));

    // Closing is allowed again.
    dispatch_command(g.t.app, "win_close", Json::object());
    EXPECT_TRUE(g.t.host->closed);
}

TEST_F(PlayToGame, ACrashReportsTheLastTwelveLines) {
    std::string script;
    for (int i = 1; i <= 30; ++i) script += "out line " + std::to_string(i) + "\\n\n";
    script += "sleep 100\nexit 1\n";
    ASSERT_EQ(play(script), (Json{{"ok", true}}));
    ASSERT_TRUE(wait_for([&] { return !named("game:error").empty(); }));
    std::string expected = "Игра аварийно закрылась с кодом 1.\nПоследние логи:";
    for (int i = 19; i <= 30; ++i) expected += "\nline " + std::to_string(i);
    EXPECT_EQ(Json::parse(named("game:error")[0]), expected);
    EXPECT_EQ(named("game:state"), (std::vector<std::string>{R"("running")", R"("idle")"}));
    EXPECT_EQ(named("game:exit"), (std::vector<std::string>{"1"}));
    EXPECT_FALSE(*g.state.game_running.lock());
}

TEST_F(PlayToGame, AGameCopiedThroughTwoPickedFoldersPlaysWithoutDownloading) {
    g.state.store.lock()->settings.gameDir.reset();
    const fs::path default_dir = default_game_dir(*g.t.app);
    write_file(default_dir / "config" / "pack.toml", "option = 1");
    auto paths_asked = [&] {
        std::vector<std::string> paths;
        for (const auto& r : world.requests()) paths.push_back(r.host + r.path);
        std::sort(paths.begin(), paths.end());
        return paths;
    };

    // Installed in the default folder; a second Play there asks only what every Play asks.
    EXPECT_EQ(play_to_the_end(), std::nullopt);
    world.clear_requests();
    EXPECT_EQ(play_to_the_end(), std::nullopt);
    const auto repeat_play = paths_asked();

    // Moved to g1, then from g1 to g2, as the settings page does: pick, then copy from the folder that
    // was in effect before the pick.
    const fs::path g1 = scratch / "g1", g2 = scratch / "g2";
    for (const auto& [from, to] : {std::pair{default_dir, g1}, std::pair{g1, g2}}) {
        g.t.host->folder_answers = {DialogChoice::chosen(to)};
        const DispatchReply picked = dispatch_command(g.t.app, "app_pick_game_dir", Json::object());
        ASSERT_EQ(picked.text, Json(to.string()).dump());
        const DispatchReply copied = dispatch_command(g.t.app, "app_migrate_game_dir",
                                                      Json{{"src", from.string()}, {"dst", to.string()}});
        ASSERT_EQ(copied.kind, DispatchReply::Kind::Ok) << from << " -> " << to << ": " << copied.text;
    }
    EXPECT_EQ(read_file(g2 / "mods" / "pack.jar"), "pack mod");
    EXPECT_EQ(read_file(g2 / "libraries/net/neoforged/loader/1/loader-1.jar"), "loader jar");

    // Play in g2 finds the whole game there: nothing more is fetched than on a repeat Play.
    world.clear_requests();
    EXPECT_EQ(play_to_the_end(), std::nullopt);
    EXPECT_EQ(paths_asked(), repeat_play);
    std::string record = read_file(scratch / "record.jsonl");
    while (record.ends_with('\n')) record.pop_back();
    Json last_run = Json::parse(record.substr(record.rfind('\n') + 1));
    EXPECT_EQ(fs::path(last_run["cwd"].get<std::string>()), g2 / "instances" / kLoaderId);
}

// What a crash, a bad disk or a hand edit may leave where a downloaded file was: a named pipe, a link
// to a device, a file far past any document's size, an empty folder. Each is damage: the next Play
// removes it, fetches the file again and starts the game.
TEST_F(PlayToGame, DamagedDownloadsAreFetchedAgainByTheNextPlay) {
    ASSERT_EQ(play_to_the_end(), std::nullopt);
    const fs::path G = g.game_dir;
    const std::string loader(kLoaderId);
    struct Downloaded {
        fs::path file;
        std::string bytes;
    };
    const Downloaded downloaded[] = {
        {G / "versions/1.21.1/1.21.1.json", game.version_document.bytes},
        {G / "assets/indexes" / (game.asset_id + ".json"),
         nlohmann::json::parse(game.asset_index.bytes).dump()},
        {G / "versions" / loader / (loader + ".json"), kLoaderDocument},
        {G / "runtime/jre21/bin/java", read_file(G / "runtime/jre21/bin/java")},
        {G / "mods/pack.jar", "pack mod"},
    };
    // Written by the launcher beside the mods: read back, and written anew when it cannot be.
    const fs::path record = G / "mods/.integrity.json";
    ASSERT_TRUE(fs::is_regular_file(record));

    struct Damage {
        const char* what;
        std::function<void(const fs::path&)> apply;
    };
    const Damage damages[] = {
        {"a named pipe",
         [](const fs::path& f) {
             fs::remove(f);
             ASSERT_EQ(::mkfifo(f.c_str(), 0644), 0);
         }},
        {"a link to a device",
         [](const fs::path& f) {
             fs::remove(f);
             fs::create_symlink("/dev/zero", f);
         }},
        {"a sparse file of 1 GiB",
         [](const fs::path& f) {
             fs::resize_file(f, 0);
             fs::resize_file(f, 1ull << 30);
         }},
        {"an empty folder",
         [](const fs::path& f) {
             fs::remove(f);
             fs::create_directory(f);
         }},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.what);
        for (const auto& d : downloaded) damage.apply(d.file);
        damage.apply(record);
        EXPECT_EQ(play_to_the_end(), std::nullopt);
        for (const auto& d : downloaded) {
            // Read only once it is a file of the right size again: a pipe would hold the test.
            ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(d.file))) << d.file;
            ASSERT_EQ(fs::file_size(d.file), d.bytes.size()) << d.file;
            EXPECT_EQ(read_file(d.file), d.bytes) << d.file;
        }
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(record)));
        EXPECT_LT(fs::file_size(record), 4096u);
    }
}

// A runtime program that the system refuses to start (cut short, no longer executable, its interpreter
// missing) is installed again, once, by the next Play, which then starts the game; so it is when the
// loader's installer is what meets it. A runtime still refused after that is named.
TEST_F(PlayToGame, ARuntimeTheSystemRefusesIsInstalledAgainOnce) {
    ASSERT_EQ(play_to_the_end(), std::nullopt);
    const fs::path G = g.game_dir;
    const fs::path java = G / "runtime/jre21/bin/java";
    const std::string program = read_file(java);
    auto archive_requests = [&] {
        return std::ranges::count_if(
            world.requests(), [](const auto& r) { return r.path.find("/binary/") != std::string::npos; });
    };
    // The loader to be installed again, by its installer: the bundle lacks the client jar.
    auto loader_by_installer = [&] {
        const std::string loader(kLoaderId);
        fs::remove(G / "versions" / loader / ".velmoran-installed");
        fs::remove(G / "libraries/net/neoforged/neoforge/21.1.251" / (loader + "-client.jar"));
        game.neoforge.serve_bundle(BundleKind::WithoutClientJar, kLoaderDocument);
        InstallerScript script;
        script.version(loader, kLoaderDocument);
        game.neoforge.serve_installer(script.text());
    };
    auto installer_requests = [&] {
        return std::ranges::count_if(world.requests(),
                                     [](const auto& r) { return r.path.ends_with("-installer.jar"); });
    };
    struct Case {
        const char* what;
        std::function<void()> damage;
        bool installer = false;  // the loader's installer meets the program first
    };
    const Case cases[] = {
        {"cut to its first 200 bytes", [&] { write_file(java, program.substr(0, 200)); }},
        {"not executable", [&] { fs::permissions(java, fs::perms::owner_read | fs::perms::owner_write); }},
        {"its interpreter missing", [&] { write_file(java, "#!/nonexistent\n"); }},
        {"its interpreter missing, met by the loader's installer",
         [&] {
             write_file(java, "#!/nonexistent\n");
             loader_by_installer();
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.damage();
        world.clear_requests();
        EXPECT_EQ(play_to_the_end(), std::nullopt);
        EXPECT_EQ(installer_requests(), c.installer ? 1 : 0);
        EXPECT_EQ(archive_requests(), 1);
        EXPECT_EQ(read_file(java), program);
        EXPECT_TRUE(is_executable(java));
    }

    // The published runtime itself cannot start: installed once more, then named.
    game.runtime_entries[1].data = "#!/nonexistent\n";
    game.publish();
    write_file(java, "#!/nonexistent\n");
    world.clear_requests();
    EXPECT_EQ(play_to_the_end(), java.string() + ": No such file or directory");
    EXPECT_EQ(archive_requests(), 1);
}
