#include "app/startup.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "app/dispatcher.h"
#include "core/records_json.h"
#include "core/store_file.h"
#include "support/peak_memory.h"
#include "support/test_app.h"
#include "support/unprivileged.h"

namespace fs = std::filesystem;

namespace {

StoreShape repaired_empty_store() {
    StoreShape s;
    s.lastVersion = "1.21.1";
    s.settings.memoryMb = 6144;  // 16384 MiB installed
    s.settings.resolutionW = 1920;
    s.settings.resolutionH = 1080;
    s.settings.serverAddress = "play.velmoran.net";
    s.settings.authUrl = "https://velmoran.net";
    s.settings.scene = "heli";
    return s;
}

}  // namespace

TEST(SetupApp, StoreFileFixtures) {
    StoreShape empty = repaired_empty_store();

    StoreShape defaults = empty;  // per-key defaults of a readable file with only a nickname
    defaults.settings.nickname = "Steve";
    defaults.settings.backgroundId = "b:space.png";
    defaults.settings.autoJoin = true;
    defaults.lastServer = "create";

    StoreShape empty_last = defaults;
    empty_last.lastServer = "";

    struct Case {
        const char* name;
        std::optional<std::string> file;  // nothing: no file at all
        StoreShape expected;
    };
    const Case cases[] = {
        {"no file", std::nullopt, empty},
        {"empty object", "{}", empty},
        {"only settings.nickname", R"({"settings":{"nickname":"Steve"}})", defaults},
        {"empty lastVersion", R"({"settings":{"nickname":"Steve"},"lastVersion":""})", defaults},
        {"empty lastServer stays", R"({"settings":{"nickname":"Steve"},"lastServer":""})", empty_last},
        {"trailing text", R"({"settings":{"nickname":"Steve"}}x)", empty},
        {"duplicate key", R"({"settings":{"nickname":"Steve","nickname":"Alex"}})", empty},
        {"invalid UTF-8", "{\"settings\":{\"nickname\":\"\xff\xfe\"}}", empty},
        {"white space only", " \n\t ", empty},
        {"empty file", "", empty},
    };
    // A NUL a hand edit left in a member: the member takes its default, the others stay.
    StoreShape nul_repaired = defaults;
    nul_repaired.settings.jvmArgs = "-Xmx2G";
    const Case more[] = {
        {"NUL in gameDir and scene",
         R"({"settings":{"nickname":"Steve","gameDir":"/home/p/game\u0000/other","scene":"\u0000","jvmArgs":"-Xmx2G"}})",
         nul_repaired},
        {"authUrl with port 0", R"({"settings":{"nickname":"Steve","authUrl":"https://velmoran.net:0"}})", defaults},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.insert(all.end(), std::begin(more), std::end(more));
    for (const auto& c : all) {
        TestApp t;
        if (c.file) write_file(t.store_file(), *c.file);
        AppState& state = t.start();
        EXPECT_EQ(*state.store.lock(), c.expected) << c.name;
        // Start-up only reads: the file is exactly as it was, or still absent.
        if (c.file)
            EXPECT_EQ(read_file(t.store_file()), *c.file) << c.name;
        else
            EXPECT_FALSE(std::filesystem::exists(t.store_file())) << c.name;
    }
}

TEST(SetupApp, AssetsComeFirstAndTheSyncIsNotAwaited) {
    TestApp t;
    std::vector<std::string> order;
    std::promise<void> setup_done;
    std::promise<bool> sync_saw_setup_done;
    StartupServices spies{
        .ensure_builtin_assets =
            [&](const App& app) {
                order.push_back(app.state() ? "assets after registration" : "assets");
            },
        .sync_background_manifest =
            [&, done = setup_done.get_future().share()](AppHandle) mutable {
                // Waits for setup_app to return: a setup_app that joined this thread would hang here.
                sync_saw_setup_done.set_value(done.wait_for(std::chrono::seconds(10)) == std::future_status::ready);
            },
    };
    setup_app(t.app, spies);
    order.push_back(t.app->state() ? "registered" : "not registered");
    setup_done.set_value();
    EXPECT_EQ(order, (std::vector<std::string>{"assets", "registered"}));
    EXPECT_TRUE(sync_saw_setup_done.get_future().get());
}

TEST(SetupApp, BrokenFileIsKeptAsideBeforeTheFirstSave) {
    TestApp t;
    const std::string broken = R"({"settings":{"nickname":"Steve"}} trailing)";
    write_file(t.store_file(), broken);
    t.start();
    auto reply = dispatch_command(t.app, "store_set_settings", Json{{"patch", {{"jvmArgs", "-Xss2m"}}}});
    ASSERT_EQ(reply.kind, DispatchReply::Kind::Ok) << reply.text;
    EXPECT_EQ(read_file(t.data_dir() / "launcher.json.bad"), broken);
    auto saved = read_store_shape(read_file(t.store_file()), ReadContext{t.app->memory});
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->settings.jvmArgs, "-Xss2m");

    // Only the unreadable original is kept: a later save does not overwrite the copy.
    dispatch_command(t.app, "store_set_settings", Json{{"patch", {{"jvmArgs", "-Xss4m"}}}});
    EXPECT_EQ(read_file(t.data_dir() / "launcher.json.bad"), broken);
}

// A pipe at the store's name kept the start on the splash for ever, and a 1 GiB store was read whole
// before the size limit refused it. Either is a store that cannot be read: start-up goes on with the
// defaults and keeps it aside at the first save.
TEST(SetupApp, AStoreThatIsNoFileOrTooLargeIsNotRead) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::function<bool(const fs::path&)> is_it;
    };
    const Case cases[] = {
        {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         [](const fs::path& p) { return fs::is_fifo(p); }},
        {"1 GiB",
         [](const fs::path& p) {
             write_file(p, "{");
             fs::resize_file(p, 1ull << 30);  // a hole: no room on disk, a gigabyte to a reader
         },
         [](const fs::path& p) { return fs::is_regular_file(p) && fs::file_size(p) == 1ull << 30; }},
    };
    for (const auto& c : cases) {
        TestApp t;
        fs::create_directories(t.store_file().parent_path());
        c.make(t.store_file());
        reset_peak_memory();
        const std::uint64_t before = resident_memory_bytes();
        AppState& state = t.start();
        EXPECT_LT(peak_memory_bytes(), before + (64u << 20)) << c.name;
        EXPECT_EQ(*state.store.lock(), repaired_empty_store()) << c.name;
        EXPECT_TRUE(state.store_file_unreadable.load()) << c.name;

        auto reply = dispatch_command(t.app, "store_set_settings", Json{{"patch", {{"jvmArgs", "-Xss2m"}}}});
        ASSERT_EQ(reply.kind, DispatchReply::Kind::Ok) << reply.text;
        EXPECT_TRUE(c.is_it(t.data_dir() / "launcher.json.bad")) << c.name;
        auto saved = read_store_shape(read_file(t.store_file()), ReadContext{t.app->memory});
        ASSERT_TRUE(saved) << c.name << ": " << saved.error();
        EXPECT_EQ(saved->settings.jvmArgs, "-Xss2m") << c.name;
    }
}

// The testers' three calls each answered ok and together left a 143 MB store, which the next start
// refused past its reader's 128 MiB: the nickname, every setting and the session were gone. Each is
// refused now with the bound's text, and the next start finds everything the player had.
TEST(SetupApp, WhatTheStoreRefusedTheNextStartStillHas) {
    TestApp t;
    AppState& state = t.start();
    ASSERT_TRUE(update_store(*t.app, state, [](StoreShape& s) {
        s.settings.nickname = "Steve";
        s.settings.jvmArgs = "-Xss2m";
        s.auth = AuthState{"token", "Steve", "uuid"};
    }));
    const StoreShape had = *state.store.lock();
    struct Call {
        const char* command;
        Json args;
        std::string error;
    };
    const Call calls[] = {
        {"store_set_settings", Json{{"patch", {{"jvmArgs", std::string(60 << 20, 'j')}}}},
         "Аргументы JVM длиннее 8192 символов"},
        {"store_set_settings", Json{{"patch", {{"javaPath", std::string(60 << 20, 'p')}}}},
         "Путь к Java длиннее 4096 символов"},
        {"app_set_last_server", Json{{"id", std::string(20 << 20, 's')}}, "Идентификатор сервера длиннее 64 символов"},
    };
    for (const Call& call : calls) {
        auto reply = dispatch_command(t.app, call.command, call.args);
        ASSERT_EQ(reply.kind, DispatchReply::Kind::Error) << call.command;
        EXPECT_EQ(reply.text, call.error) << call.command;
    }
    EXPECT_EQ(*state.store.lock(), had);
    EXPECT_LT(fs::file_size(t.store_file()), 4096u);

    TestApp again;
    again.host->data_dir = t.host->data_dir;
    AppState& restarted = again.start();
    EXPECT_FALSE(restarted.store_file_unreadable.load());
    EXPECT_EQ(*restarted.store.lock(), had);
}

// The launcher writes no background reference of its own; a hand edit can hold millions (a 116 MB
// store held 2.6 million), and then every change (a sign-out too) was refused with the read-back text
// after seconds and gigabytes under the store lock. Start-up keeps only references to a file of a
// backgrounds folder, each once, and no more than kMaxBackgroundRefs, so the store it read can be
// saved again at once.
TEST(SetupApp, BackgroundReferencesTheLauncherWouldNeverWriteGoAtStart) {
    TestApp t;
    const fs::path folder = t.data_dir() / "backgrounds";
    for (const char* name : {"a.png", "b.webm", "notes.txt"}) write_file(folder / name, "any bytes");
    const std::string a = (folder / "a.png").string(), b = (folder / "b.webm").string();
    StoreShape hand_edited;
    hand_edited.settings.nickname = "Steve";
    hand_edited.backgrounds = {
        {"u:a.png", "a", a},
        {"u:gone.png", "gone", (folder / "gone.png").string()},     // no such file
        {"u:notes.txt", "notes", (folder / "notes.txt").string()},  // no background
        {"u:a.png", "a again", a},                                   // the same file twice
        {"x", "passwd", "/etc/passwd"},                             // outside the folders
        {"u:a.png", "a", (folder / ".." / "backgrounds" / "a.png").string()},
        {"u:a.png", "a", "backgrounds/a.png"},
        {"u:b.webm", "b", b},
    };
    // The hand edit's bulk: 300,000 more references to files that are not there.
    for (int i = 0; i < 300'000; ++i)
        hand_edited.backgrounds.push_back({"u:" + std::to_string(i) + ".png", "n", "/nowhere/" + std::to_string(i) + ".png"});
    const std::string text = write_store_shape(hand_edited);
    write_file(t.store_file(), text);

    AppState& state = t.start();
    EXPECT_EQ(state.store.lock()->backgrounds, (std::vector<BgRef>{{"u:a.png", "a", a}, {"u:b.webm", "b", b}}));
    EXPECT_EQ(read_file(t.store_file()), text) << "start-up only reads";

    // Every change is saved again, at the cost of a small store.
    const std::uint64_t held = resident_memory_bytes();
    reset_peak_memory();
    auto reply = dispatch_command(t.app, "app_set_last_server", Json{{"id", "vanilla"}});
    const std::uint64_t peak = peak_memory_bytes();
    ASSERT_EQ(reply.kind, DispatchReply::Kind::Ok) << reply.text;
    EXPECT_LT(peak - std::min(peak, held), (8ull << 20) * kSanitizedMemoryFactor);
    EXPECT_LT(fs::file_size(t.store_file()), 4096u);

    // Of many references to the player's files, the first kMaxBackgroundRefs stay.
    TestApp many;
    StoreShape listed;
    for (std::size_t i = 0; i < kMaxBackgroundRefs + 10; ++i) {
        const std::string name = std::to_string(i) + ".png";
        write_file(many.data_dir() / "backgrounds" / name, "");
        listed.backgrounds.push_back({"u:" + name, "n", (many.data_dir() / "backgrounds" / name).string()});
    }
    write_file(many.store_file(), write_store_shape(listed));
    AppState& started = many.start();
    std::vector<BgRef> first(listed.backgrounds.begin(), listed.backgrounds.begin() + kMaxBackgroundRefs);
    EXPECT_EQ(started.store.lock()->backgrounds, first);
    EXPECT_EQ(dispatch_command(many.app, "store_set_settings", Json{{"patch", Json::object()}}).kind,
              DispatchReply::Kind::Ok);
}

TEST(SetupApp, EveryBrokenStoreIsKept) {
    // Broken at one start, kept; broken again at a later one: kept too, the first copy untouched.
    TestApp first;
    write_file(first.store_file(), "first broken");
    first.start();
    ASSERT_EQ(dispatch_command(first.app, "store_set_settings", Json{{"patch", Json::object()}}).kind,
              DispatchReply::Kind::Ok);

    TestApp second;
    second.host->data_dir = first.data_dir();
    write_file(second.store_file(), "second broken");
    second.start();
    auto reply = dispatch_command(second.app, "store_set_settings", Json{{"patch", {{"jvmArgs", "-Xss2m"}}}});
    ASSERT_EQ(reply.kind, DispatchReply::Kind::Ok) << reply.text;

    EXPECT_EQ(read_file(first.data_dir() / "launcher.json.bad"), "first broken");
    std::vector<std::string> later;
    for (const auto& e : std::filesystem::directory_iterator(first.data_dir()))
        if (e.path().filename().string().starts_with("launcher.json.bad-")) later.push_back(read_file(e.path()));
    EXPECT_EQ(later, std::vector<std::string>{"second broken"});
}

TEST(SetupApp, LeftoversOfAKilledRunAreSweptAtStart) {
    TestApp t;
    // A run that ended mid-save: its process is gone.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    const std::string leftover = ".velmoran-tmp-" + std::to_string(child) + "-" + std::string(32, '0');
    std::filesystem::create_directories(t.data_dir() / "skins");
    write_file(t.data_dir() / leftover, "half a store");
    write_file(t.data_dir() / "skins" / leftover, "half a skin");
    write_file(t.data_dir() / "launcher.json.tmp", "not ours");
    t.start();
    EXPECT_FALSE(std::filesystem::exists(t.data_dir() / leftover));
    EXPECT_FALSE(std::filesystem::exists(t.data_dir() / "skins" / leftover));
    EXPECT_EQ(read_file(t.data_dir() / "launcher.json.tmp"), "not ours");
}

TEST(SetupApp, AStoreInAnotherUsersFolderIsNotRead) {
    if (!unprivileged_runs_in_child()) GTEST_SKIP() << "a folder of another user needs root to make";
    // Another user (root here) made the folder and planted a store that names a program of theirs.
    TempDir planted;
    fs::permissions(planted.path(), fs::perms(0755));
    const fs::path data = planted / "community.velmoran.launcher";
    write_file(data / "launcher.json", R"({"settings":{"nickname":"Steve","javaPath":"/home/other/java"}})");
    ::chmod(data.c_str(), 0777);
    as_unprivileged_user([&] {
        TestApp t;
        t.host->data_dir = data;
        AppState& state = t.start();
        EXPECT_EQ(*state.store.lock(), repaired_empty_store());
        EXPECT_FALSE(state.store_file_unreadable);
        auto reply = dispatch_command(t.app, "store_set_settings", Json{{"patch", {{"jvmArgs", "-Xss2m"}}}});
        ASSERT_EQ(reply.kind, DispatchReply::Kind::Error);
        EXPECT_EQ(reply.text, "Не удалось сохранить настройки: папка данных лаунчера принадлежит другому пользователю: " +
                                  data.string());
    });
    EXPECT_EQ(read_file(data / "launcher.json"), R"({"settings":{"nickname":"Steve","javaPath":"/home/other/java"}})");
}

TEST(CloseCheck, RefusedWhileTheGameRunsAndLetThroughWhenPoisoned) {
    TestApp t;
    EXPECT_TRUE(on_close_requested(*t.app)) << "no state yet";
    AppState& state = t.start();
    EXPECT_TRUE(on_close_requested(*t.app));
    *state.game_running.lock() = true;
    EXPECT_FALSE(on_close_requested(*t.app));
    *state.game_running.lock() = false;
    EXPECT_TRUE(on_close_requested(*t.app));

    *state.game_running.lock() = true;
    try {
        auto held = state.game_running.lock();
        throw std::runtime_error("launch thread died");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(on_close_requested(*t.app));
}
