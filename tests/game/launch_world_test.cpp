// Play from the command through every install step to the game, against the world over HTTPS.
#include "game/launch_command.h"

#include <thread>

#include "game/integrity_db.h"
#include "game/integrity_key.h"
#include "game/java_runtime.h"
#include "install_checks.h"
#include "world/account_routes.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// What play() returns when no new game:error event arrived.
const char* kRanAndExited = "(the game ran and exited)";

// Wires a World of fake HTTPS hosts, the game's published files and an account server into a
// GameApp, with a stored session and version set before each test.
struct PlayTest : ::testing::Test {
    World world;
    GameFixture game{world};
    AccountServer account{world};
    GameApp g;

    TempDir cache;

    void SetUp() override {
        // A session carrying the account server's token, 1.21.1 as the version to play and the
        // app's game folder, so play() needs no sign-in or selection.
        auto store = g.state.store.lock();
        store->auth = AuthState{AccountServer::kToken, "Stored", "stored-uuid"};
        store->lastVersion = "1.21.1";
        store->settings.gameDir = g.game_dir.string();
        // The stand-in game prints its greeting and ends at once; natives stay out of the real cache.
        ::setenv("VELMORAN_FAKE_GAME_SECONDS", "0", 1);
        ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    }
    // Clears both variables so later tests in the process run without them.
    void TearDown() override {
        ::unsetenv("VELMORAN_FAKE_GAME_SECONDS");
        ::unsetenv("XDG_CACHE_HOME");
    }

    // Plays and waits until the launch failed or the (fake) game has run and exited; the error it
    // reported, or kRanAndExited.
    std::string play() {
        // Counts taken before launching, so only events from this call are seen when a test plays
        // twice.
        const std::size_t errors_before = g.t.host->events_named("game:error").size();
        const std::size_t exits_before = g.t.host->events_named("game:exit").size();
        LaunchSteps steps = launch_steps();
        // A pause that returns at once, so waits inside the launch steps cost no time.
        steps.pause = [](std::chrono::milliseconds) {};
        auto answer = game_launch_with(g.t.app, g.state, steps);
        // The launch call answers ok at once; the outcome arrives later as a game:error or
        // game:exit event.
        EXPECT_EQ(answer, Json::parse(R"({"ok":true})"));
        auto ended = [&] {
            return g.t.host->events_named("game:error").size() > errors_before ||
                   g.t.host->events_named("game:exit").size() > exits_before;
        };
        // Up to 6000 polls of 5 ms, about 30 seconds, for either event.
        for (int i = 0; i < 6000 && !ended(); ++i) std::this_thread::sleep_for(5ms);
        // The game's exit clears the flag; a failed launch clears the busy flag.
        for (int i = 0; i < 2000 && (*g.state.launch_busy.lock() || *g.state.game_running.lock()); ++i)
            std::this_thread::sleep_for(1ms);
        auto errors = g.t.host->events_named("game:error");
        // No new game:error means the game ran and exited; otherwise the last error's payload is a
        // JSON string, decoded to its text.
        if (errors.size() == errors_before) return kRanAndExited;
        return Json::parse(errors.back().payload).get<std::string>();
    }

    // Payloads of every game:state event so far, still JSON-encoded, hence the quoted literals in
    // comparisons.
    std::vector<std::string> states() const {
        std::vector<std::string> out;
        for (const auto& e : g.t.host->events_named("game:state")) out.push_back(e.payload);
        return out;
    }
};

}  // namespace

TEST_F(PlayTest, AFirstPlayInstallsTheRuntimeAndTheClient) {
    EXPECT_EQ(play(), kRanAndExited);
    // One successful play emits running, then idle.
    EXPECT_EQ(states(), (std::vector<std::string>{R"("running")", R"("idle")"}));
    EXPECT_FALSE(*g.state.game_running.lock());
    EXPECT_FALSE(*g.state.launch_busy.lock());

    // Every stage reported, in order: the Java, client and NeoForge checks with their download
    // steps, then preparation and launch.
    EXPECT_EQ(stage_names(*g.t.host),
              (std::vector<std::string>{"Проверка Java", "java", "Java готова", "Проверка клиента", "manifest",
                                        "libraries", "assets", "Клиент готов", "Проверка NeoForge", "neoforge",
                                        "NeoForge готов", "Подготовка запуска", "Запуск игры", "done"}));
    // Each triple is a stage name and two numbers matched as a subsequence of the reported events,
    // so other events may fall between them.
    EXPECT_TRUE(is_subsequence({{"Проверка Java", 0, 5}, {"java", 0, 1}, {"java", 1, 1}, {"Java готова", 1, 5},
                                {"Проверка клиента", 1, 5}, {"manifest", 0, 1}, {"assets", 0, 1},
                                {"Клиент готов", 2, 5}, {"Проверка NeoForge", 2, 5}, {"neoforge", 0, 1},
                                {"NeoForge готов", 3, 5}},
                               stage_events(*g.t.host)));

    const fs::path java = g.game_dir / "runtime/jre21/bin/java";
    EXPECT_TRUE(is_executable(java));
    // The installed java must be byte-identical to the fake Java program the runtime archive
    // carries.
    EXPECT_EQ(sha1_hex(read_file(java)), sha1_hex(read_file(fake_java_program())));
    EXPECT_EQ(file_sha1(g.game_dir / "versions/1.21.1/1.21.1.jar"), game.client_jar.sha1);
    for (const auto* lib : game.linux_libraries())
        EXPECT_EQ(file_sha1(g.game_dir / "libraries" / lib->path), lib->file.sha1);
    for (const auto& a : game.assets) EXPECT_EQ(read_file(g.game_dir / "assets/virtual/legacy" / a.name), a.bytes);

    // Both account requests carried the stored token.
    ASSERT_EQ(account.requests("auth/validate").size(), 1u);
    ASSERT_EQ(account.requests("auth/launch").size(), 1u);
    EXPECT_EQ(account.requests("auth/launch")[0].body, R"({"token":"token-1"})");
}

TEST_F(PlayTest, ASecondPlayFetchesOnlyWhatEveryLaunchNeeds) {
    EXPECT_EQ(play(), kRanAndExited);
    // Only requests made by the second play are compared.
    world.clear_requests();
    EXPECT_EQ(play(), kRanAndExited);
    std::vector<std::string> paths;
    for (const auto& r : world.requests()) paths.push_back(r.host + r.path);
    // The mod list twice: the mod pack sync and the overrides sync each read it.
    EXPECT_EQ(paths, (std::vector<std::string>{"velmoran.net/api/auth/validate", "velmoran.net/api/auth/launch",
                                               "cdn.velmoran.net/proxy/mojang-meta/mc/game/version_manifest_v2.json",
                                               "cdn.velmoran.net/modpack/mods.json",
                                               "cdn.velmoran.net/modpack/mods.json"}));
    for (const auto& a : game.assets) {
        const std::string h = a.hash();
        // Assets are stored by hash under objects/, with the first two hex digits as the
        // subfolder.
        EXPECT_EQ(file_sha1(g.game_dir / "assets/objects" / h.substr(0, 2) / h), h);
    }
}

TEST_F(PlayTest, FailuresEndIdleWithTheirText) {
    struct Case {
        std::function<void()> arrange;
        std::string error;  // a prefix of the reported text
    };
    // A version absent from the manifest, a published runtime checksum that does not match, and an
    // archive cut to 200 bytes whose checksum and size are published to match so only unpacking
    // fails. The last is a session check answering ok:false.
    const Case cases[] = {
        {[&] { g.state.store.lock()->lastVersion = "1.99"; }, "версия 1.99 не найдена в манифесте"},
        {[&] {
             game.published_sha256 = std::string(64, 'b');
             game.publish();
         },
         kJavaChecksumMismatch},
        {[&] {
             std::string corrupt = game.runtime_archive.bytes.substr(0, 200);
             game.published_sha256 = sha256_hex(corrupt);
             game.published_size = corrupt.size();
             game.publish();
             game.serve(game.runtime_archive.url, corrupt);
         },
         (g.game_dir / "runtime/jre21.tar.gz").string() + ": invalid tar archive: "},
        {[&] { account.answer("auth/validate", WorldReply::json(200, R"({"ok":false})")); },
         "Сессия истекла. Войдите заново."},
    };
    for (const auto& c : cases) {
        // Every case but the missing version starts from an empty game folder, so the runtime is
        // fetched again.
        if (c.error != "версия 1.99 не найдена в манифесте") fs::remove_all(g.game_dir);
        c.arrange();
        const std::size_t states_before = states().size();
        const std::string error = play();
        EXPECT_TRUE(error.starts_with(c.error)) << error;
        // A failure adds exactly one state event, idle, with no running before it.
        EXPECT_EQ(states().size(), states_before + 1);
        EXPECT_EQ(states().back(), R"("idle")");
        EXPECT_FALSE(*g.state.launch_busy.lock());
        // Restores the version and the published runtime facts for the next case.
        g.state.store.lock()->lastVersion = "1.21.1";
        game.published_sha256.clear();
        game.published_size.reset();
        game.publish();
    }
    EXPECT_FALSE(fs::exists(g.game_dir / "runtime/jre21.tar.gz"));
    // The session check's failure does not sign the player out.
    EXPECT_TRUE(g.state.store.lock()->auth);
}

TEST_F(PlayTest, APlayGoesThroughTheLoaderTheModPackAndTheOverrides) {
    const std::string odd = "My Mod [1.0] (x).jar";
    game.pack.set_overrides(Json{{"hash", game.pack.serve_overrides("overrides.zip", overrides_archive("first"))}});
    // odd carries spaces, brackets and parentheses, checking that mod names reach the folder and
    // the integrity record unchanged.
    game.pack.publish({{"a.jar", "alpha mod"}, {odd, "odd mod", false, true}});

    EXPECT_EQ(play(), kRanAndExited);
    const fs::path mods = g.game_dir / "mods";
    EXPECT_EQ(read_file(mods / "a.jar"), "alpha mod");
    EXPECT_EQ(read_file(mods / odd), "odd mod");
    auto key = integrity_key(*g.t.app);
    ASSERT_TRUE(key) << key.error();
    // Read back with the app's key: both mods are recorded with the SHA-256 of their bytes.
    EXPECT_EQ(read_trusted_integrity(mods / ".integrity.json", *key),
              (IntegrityHashes{{"a.jar", sha256_hex("alpha mod")}, {odd, sha256_hex("odd mod")}}));
    EXPECT_EQ(read_file(g.game_dir / "config/a.toml"), "a = \"first\"\n");
    // The archive's SHA-256 is kept beside the game, and the second play below fetches no archive.
    EXPECT_EQ(read_file(g.game_dir / ".overrides_hash"), sha256_hex(overrides_archive("first")));
    EXPECT_TRUE(fs::exists(g.game_dir / "versions/neoforge-21.1.251/neoforge-21.1.251.json"));
    EXPECT_TRUE(is_subsequence({{"Проверка NeoForge", 2, 5}, {"neoforge", 0, 1}, {"mods", 0, 16},
                                {"Синхронизация конфигов и KubeJS", 0, 1}, {"NeoForge готов", 3, 5}},
                               stage_events(*g.t.host)));

    // Everything is in place: the second Play fetches no loader, no mod and no archive.
    world.clear_requests();
    EXPECT_EQ(play(), kRanAndExited);
    // On the second play no request may fetch a mod, the overrides archive or any path containing
    // neoforge.
    for (const auto& r : world.requests()) {
        EXPECT_FALSE(r.path.starts_with("/modpack/mods/")) << r.path;
        EXPECT_NE(r.path, "/modpack/overrides.zip");
        EXPECT_EQ(r.path.find("neoforge"), std::string::npos) << r.path;
    }
}

TEST_F(PlayTest, WithoutTheBundleTheInstallerRunsOnTheLaunchersJava) {
    // A 404 for the loader bundle forces the installer route.
    world.fault("cdn.velmoran.net", "/modpack/neoforge-21.1.251.zip", {.status = 404});
    InstallerScript script;
    script.version("neoforge-21.1.251", NeoForgeFixture::loader_document("neoforge-21.1.251", {}));
    game.neoforge.serve_installer(script.text());
    const fs::path record = g.t.dir / "java-runs.jsonl";
    ::setenv("VELMORAN_FAKE_JAVA_RECORD", record.c_str(), 1);
    const std::string error = play();
    ::unsetenv("VELMORAN_FAKE_JAVA_RECORD");
    EXPECT_EQ(error, kRanAndExited);

    // The installer's run comes first; the game's follows it.
    const std::string runs = read_file(record);
    // The first line is the installer's run.
    Json run = Json::parse(runs.substr(0, runs.find('\n')));
    const std::string g_dir = fs::absolute(g.game_dir).string();
    // The installer runs on the launcher's Java with a 2G heap, the jar inside the absolute game
    // folder, and --installClient with that same folder.
    EXPECT_EQ(run["args"], (Json{(g.game_dir / "runtime/jre21/bin/java").string(), "-Xmx2G", "-jar",
                                 g_dir + "/neoforge-installer.jar", "--installClient", g_dir}));
    // The installer jar is removed afterwards, and launcher_profiles.json holds only an empty
    // profiles map and a settings version.
    EXPECT_FALSE(fs::exists(g.game_dir / "neoforge-installer.jar"));
    EXPECT_EQ(read_file(g.game_dir / "launcher_profiles.json"), R"({"profiles":{},"settings":{"version":3}})");
    EXPECT_TRUE(is_subsequence({{"neoforge", 0, 1}, {"neoforge", 1, 2}, {"neoforge", 2, 2}, {"NeoForge готов", 3, 5}},
                               stage_events(*g.t.host)));
}
