/*
 * Checks how the store reaches disk and which rules guard it. save_store writes the pretty JSON
 * into a private file inside private folders, and on any failure leaves the old file whole.
 * update_store applies a change to the StoreShape held in AppState, checks and saves it, and keeps
 * memory and file as they were when either step fails. store_set_settings merges a JSON patch into
 * the settings through the same path. normalize_settings and normalize_store repair a store read
 * at start-up, so a later save of it meets the same bounds update_store enforces. Tests of file
 * modes run as an unprivileged user, because root bypasses mode bits.
 */
#include "core/store_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "core/records_json.h"
#include "support/fake_host.h"
#include "support/unprivileged.h"
#include "support/temp_dir.h"
#include "platform/memory.h"

namespace fs = std::filesystem;

namespace {

// The names in a folder: a save leaves nothing beside the store.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    // After a save, listing the folder shows that no temporary file is left beside the store.
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

unsigned mode_of(const fs::path& path) {
    struct stat st {};
    // A missing path gives 0, which no expected mode equals.
    if (::stat(path.c_str(), &st) != 0) return 0;
    // Keeps the permission, set-id and sticky bits and drops the file-type bits.
    return st.st_mode & 07777;
}

// Every member here passes normalize_settings unchanged, so tests can compare against it to prove
// a refused change left the settings alone.
Settings good_settings() {
    Settings s;
    s.nickname = "n";
    s.authUrl = "https://velmoran.net";
    s.backgroundId = "b:space.png";
    s.scene = "heli";
    s.memoryMb = 4096;
    s.resolutionW = 1280;
    s.resolutionH = 720;
    s.serverAddress = "play.velmoran.net";
    s.autoJoin = true;
    return s;
}

StoreShape store_named(const std::string& nick) {
    StoreShape store;
    store.settings = good_settings();
    store.settings.nickname = nick;
    store.lastVersion = "1.21.1";
    store.lastServer = "create";
    // The session token gives each saved store a secret, which the 0600 mode checks protect.
    store.auth = AuthState{"secret-token", nick, "uuid"};
    return store;
}

// An app whose application-data folder is a fresh temporary folder.
struct StoreWorld {
    TempDir temp;
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    AppHandle app = std::make_shared<App>();
    std::shared_ptr<AppState> state;

    explicit StoreWorld(StoreShape initial = store_named("n")) {
        host->data_dir = temp / "data";
        app->host = host;
        // 20000 MiB lies in the 16384–32767 tier, so a memoryMb repaired from 0 becomes 6144.
        app->memory = fixed_memory(20000);
        // The store starts in memory only; no file exists until the first save, which several
        // tests check with fs::exists.
        state = std::make_shared<AppState>(std::move(initial));
    }
    fs::path file() const { return temp / "data" / "launcher.json"; }
    Settings settings() { return state->store.lock()->settings; }
};

}  // namespace

TEST(StorePath, InTheApplicationDataFolder) {
    StoreWorld world;
    EXPECT_EQ(store_path(*world.app), world.temp / "data" / "launcher.json");
}

TEST(StorePathDeathTest, NoFolderIsFatal) {
    App app;
    auto host = std::make_shared<FakeHost>();
    app.host = host;
    // Without a data folder store_path aborts rather than returning an error, and its message must
    // contain "app dir".
    EXPECT_DEATH(store_path(app), "app dir");
}

TEST(SaveStore, WritesThePrettyFormPrivately) {
    TempDir temp;
    const fs::path file = temp / "a" / "b" / "launcher.json";
    const StoreShape store = store_named("Иван");
    ASSERT_TRUE(save_store(file, store));
    EXPECT_EQ(read_file(file), write_store_shape_pretty(store));
    EXPECT_EQ(mode_of(file), 0600u);
    // Missing parent folders are made 0700 and the file 0600.
    EXPECT_EQ(mode_of(temp / "a"), 0700u);
    EXPECT_EQ(mode_of(temp / "a" / "b"), 0700u);
    EXPECT_EQ(names_in(temp / "a" / "b"), std::set<std::string>{"launcher.json"});

    // A file left readable by others becomes private at the next save.
    ::chmod(file.c_str(), 0644);
    // The 0644 set above is turned back into 0600 by this save.
    ASSERT_TRUE(save_store(file, store_named("x")));
    EXPECT_EQ(mode_of(file), 0600u);
    // memoryMb is present in the file, so the 1 MiB query is never used. The read proves the saved
    // text round-trips.
    auto back = read_store_shape(read_file(file), ReadContext{fixed_memory(1)});
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, store_named("x"));
}

TEST(SaveStore, FailedWriteLeavesTheOldFileWhole) {
    TempDir temp;
    const fs::path file = temp / "launcher.json";
    ASSERT_TRUE(save_store(file, store_named("old")));
    const std::string before = read_file(file);

    // A file-size limit makes the write itself fail, even for root.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* previous = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto saved_result = save_store(file, store_named("new"));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);

    ASSERT_FALSE(saved_result);
    // Failure texts are a fixed prefix followed by the system's text for the errno.
    EXPECT_EQ(saved_result.error(), std::string("Не удалось сохранить настройки: ") + std::strerror(EFBIG));
    EXPECT_EQ(read_file(file), before);
    // The half-written data is gone: only the old store remains.
    EXPECT_EQ(names_in(temp.path()), std::set<std::string>{"launcher.json"});
}

TEST(SaveStore, FailedRenameLeavesTheTargetAlone) {
    TempDir temp;
    const fs::path file = temp / "launcher.json";
    // A non-empty folder stands at the target's name, so replacing it fails with EISDIR, and the
    // folder and its content survive.
    fs::create_directories(file / "inside");
    auto saved = save_store(file, store_named("n"));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), std::string("Не удалось сохранить настройки: ") + std::strerror(EISDIR));
    EXPECT_TRUE(fs::is_directory(file / "inside"));
    EXPECT_EQ(names_in(temp.path()), std::set<std::string>{"launcher.json"});
}

TEST(SaveStore, WhatStandsAtTheOldTemporaryNameDoesNotHurt) {
    // A half-written "launcher.json.tmp" of an older version, or a stale folder there: the save goes
    // through and leaves both alone.
    for (const bool folder : {false, true}) {
        TempDir temp;
        const fs::path file = temp / "launcher.json";
        ASSERT_TRUE(save_store(file, store_named("old")));
        const std::string before = read_file(file);
        if (folder)
            fs::create_directories(temp / "launcher.json.tmp" / "x");
        else
            write_file(temp / "launcher.json.tmp", before.substr(0, before.size() / 2));

        // The save does not write at the fixed name launcher.json.tmp, so neither a partial file
        // nor a folder there stands in its way, and both are left as they were.
        auto saved = save_store(file, store_named("new"));
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_EQ(read_file(file), write_store_shape_pretty(store_named("new")));
        EXPECT_EQ(mode_of(file), 0600u);
        if (folder)
            EXPECT_TRUE(fs::is_directory(temp / "launcher.json.tmp" / "x"));
        else
            EXPECT_EQ(read_file(temp / "launcher.json.tmp"), before.substr(0, before.size() / 2));
        EXPECT_EQ(names_in(temp.path()), (std::set<std::string>{"launcher.json", "launcher.json.tmp"}));
    }
}

TEST(SaveStore, ReadOnlyFileStaysUnchanged) {
    // Root ignores mode bits, so this case runs unprivileged. A 0444 store is refused with EACCES
    // and its content stays, rather than being replaced.
    as_unprivileged_user([] {
        TempDir temp;
        const fs::path file = temp / "launcher.json";
        write_file(file, "{\"mine\":1}");
        ::chmod(file.c_str(), 0444);
        auto saved = save_store(file, store_named("n"));
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), std::string("Не удалось сохранить настройки: ") + std::strerror(EACCES));
        EXPECT_EQ(read_file(file), "{\"mine\":1}");
        EXPECT_EQ(names_in(temp.path()), std::set<std::string>{"launcher.json"});
    });
}

TEST(SaveStore, TheDataFolderIsPrivateWhoeverMakesItFirst) {
    // Made by the store, by the built-in assets at start-up, or left open by an older start-up.
    TempDir temp;
    const fs::path data = temp / "share" / "community.velmoran.launcher";
    ASSERT_TRUE(save_store(data / "launcher.json", store_named("n")));
    EXPECT_EQ(mode_of(data), 0700u);
    EXPECT_EQ(mode_of(data / "launcher.json"), 0600u);

    TempDir other;
    const fs::path open = other / "community.velmoran.launcher";
    fs::create_directories(open);
    ::chmod(open.c_str(), 0755);
    // ensure_app_data_folder makes a missing folder 0700 and tightens an existing 0755 one to
    // 0700.
    ASSERT_TRUE(ensure_app_data_folder(open));
    EXPECT_EQ(mode_of(open), 0700u);
    ASSERT_TRUE(ensure_app_data_folder(other / "made" / "here"));
    EXPECT_EQ(mode_of(other / "made" / "here"), 0700u);
}

TEST(SaveStore, OnlyOthersLoseTheirRightsToTheDataFolder) {
    as_unprivileged_user([] {
        struct Case {
            unsigned before;
            unsigned after;
            bool saves;
        };
        // Only group and other bits are removed and the owner's stay. 0555 becomes 0500, and
        // without the owner's write bit the save fails and no file appears. 0750 ends as 0700.
        const Case cases[] = {
            {0700, 0700, true},  {0755, 0700, true},  {0777, 0700, true}, {0750, 0700, true},
            {0555, 0500, false},  // the player blocked saves: they stay blocked
            {0511, 0500, false},
        };
        for (const auto& c : cases) {
            TempDir temp;
            const fs::path data = temp / "community.velmoran.launcher";
            fs::create_directories(data);
            ::chmod(data.c_str(), c.before);
            const auto saved = save_store(data / "launcher.json", store_named("n"));
            EXPECT_EQ(mode_of(data), c.after) << std::oct << c.before;
            EXPECT_EQ(saved.has_value(), c.saves) << std::oct << c.before;
            EXPECT_EQ(fs::exists(data / "launcher.json"), c.saves) << std::oct << c.before;
            ::chmod(data.c_str(), 0700);
        }
    });
}

TEST(SaveStore, AnotherUsersDataFolderIsRefused) {
    // Making a folder owned by another user needs root, so the case is skipped without it.
    if (!unprivileged_runs_in_child()) GTEST_SKIP() << "a folder of another user needs root to make";
    // Made by another user (root here) and open to everyone: writable, yet not the player's.
    TempDir temp;
    // 0755 lets the unprivileged user reach the folder below.
    fs::permissions(temp.path(), fs::perms(0755));
    const fs::path data = temp / "community.velmoran.launcher";
    fs::create_directories(data);
    ::chmod(data.c_str(), 0777);
    fs::create_directory_symlink(data, temp / "link");
    as_unprivileged_user([&] {
        // The check runs on the folder and on a link to it, so the owner of the link's target is
        // what counts. The save's error is its prefix followed by the folder error.
        for (const fs::path& folder : {data, temp / "link"}) {
            const auto refused = ensure_app_data_folder(folder);
            ASSERT_FALSE(refused) << folder;
            EXPECT_EQ(refused.error(), "папка данных лаунчера принадлежит другому пользователю: " + folder.string());
            const auto saved = save_store(folder / "launcher.json", store_named("n"));
            ASSERT_FALSE(saved) << folder;
            EXPECT_EQ(saved.error(), "Не удалось сохранить настройки: " + refused.error());
        }
    });
    // The refused folder is neither chmoded nor written to.
    EXPECT_EQ(mode_of(data), 0777u);
    EXPECT_TRUE(fs::is_empty(data));
}

TEST(SaveStoreLocked, KeepsEveryUnreadableFileAside) {
    StoreWorld world;
    const fs::path data = world.temp / "data";
    write_file(world.file(), "{\"settings\": broken");
    write_file(data / "launcher.json.bad", "kept at an earlier start");
    // store_file_unreadable marks a start-up file that failed to read. The first update_store
    // copies it aside before replacing it.
    world.state->store_file_unreadable = true;

    ::chmod(world.file().c_str(), 0644);
    auto first = update_store(*world.app, *world.state, [](StoreShape& s) { s.settings.jvmArgs = "-Xss2M"; });
    // launcher.json.bad already exists, so the copy takes a free name beginning
    // "launcher.json.bad-".
    ASSERT_TRUE(first) << first.error();
    // The earlier copy stays; this one is kept beside it under the next free name.
    EXPECT_EQ(read_file(data / "launcher.json.bad"), "kept at an earlier start");
    std::vector<fs::path> later;
    for (const auto& e : fs::directory_iterator(data))
        if (e.path().filename().string().starts_with("launcher.json.bad-")) later.push_back(e.path());
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(read_file(later[0]), "{\"settings\": broken");
    // The kept copy may hold a session token: it is the player's alone, whatever the original's mode.
    EXPECT_EQ(mode_of(later[0]), 0600u);
    // Clearing the flag is what keeps later saves from copying again.
    EXPECT_FALSE(world.state->store_file_unreadable);
    // ReadContext{} has no memory query. That works here because the saved store holds memoryMb,
    // and a present value is never replaced.
    auto stored = read_store_shape(read_file(world.file()), ReadContext{});
    ASSERT_TRUE(stored.has_value()) << stored.error();
    EXPECT_EQ(stored->settings.jvmArgs, "-Xss2M");

    // Later saves leave the kept copies alone.
    ASSERT_TRUE(update_store(*world.app, *world.state, [](StoreShape& s) { s.lastServer = "x"; }));
    EXPECT_EQ(read_file(data / "launcher.json.bad"), "kept at an earlier start");
    EXPECT_EQ(read_file(later[0]), "{\"settings\": broken");
    EXPECT_EQ(names_in(data), (std::set<std::string>{"launcher.json", "launcher.json.bad", later[0].filename().string()}));

    // Without an unreadable start-up file nothing is kept aside.
    StoreWorld fresh;
    write_file(fresh.file(), write_store_shape_pretty(store_named("a")));
    // A no-op change still writes the file.
    ASSERT_TRUE(update_store(*fresh.app, *fresh.state, [](StoreShape&) {}));
    EXPECT_EQ(names_in(fresh.temp / "data"), std::set<std::string>{"launcher.json"});
}

TEST(NormalizeSettings, RepairsEachRule) {
    struct MemoryCase {
        MemoryQuery memory;
        std::uint32_t tier;
    };
    // memoryMb 0 takes the tier of the query: 8000 → 4096, 16384 → 6144, 65536 → 8192, failing →
    // 6144.
    const MemoryCase memory_cases[] = {
        {fixed_memory(8000), 4096}, {fixed_memory(16384), 6144}, {fixed_memory(65536), 8192}, {failing_memory(), 6144}};
    for (const auto& c : memory_cases) {
        Settings s = good_settings();
        s.memoryMb = 0;
        normalize_settings(s, c.memory);
        EXPECT_EQ(s.memoryMb, c.tier);
    }

    Settings zeros = good_settings();
    zeros.memoryMb = 1;
    zeros.resolutionW = 0;
    zeros.resolutionH = 0;
    zeros.scene = "";
    normalize_settings(zeros, failing_memory());
    // A nonzero memoryMb is kept however small, while zero resolutions take 1920×1080.
    EXPECT_EQ(zeros.memoryMb, 1u);
    EXPECT_EQ(zeros.resolutionW, 1920u);
    EXPECT_EQ(zeros.resolutionH, 1080u);
    EXPECT_EQ(zeros.scene, "heli");

    struct TextCase {
        std::string in;
        std::string out;
    };
    // serverAddress takes the default only when it is empty or all blanks, including a non-ASCII
    // blank. Otherwise it is kept untrimmed, so " host " stays.
    const TextCase servers[] = {
        {"   ", "play.velmoran.net"}, {"", "play.velmoran.net"}, {"\xE3\x80\x80", "play.velmoran.net"},
        {" host ", " host "}};
    for (const auto& c : servers) {
        Settings s = good_settings();
        s.serverAddress = c.in;
        normalize_settings(s, failing_memory());
        EXPECT_EQ(s.serverAddress, c.out) << c.in;
    }
    // Only an empty scene is replaced: one blank is kept.
    const TextCase scenes[] = {{"", "heli"}, {" ", " "}, {"city", "city"}};
    for (const auto& c : scenes) {
        Settings s = good_settings();
        s.scene = c.in;
        normalize_settings(s, failing_memory());
        EXPECT_EQ(s.scene, c.out);
    }
}

// Only a hand edit puts a NUL into a member; C calls would use the text cut short there.
TEST(NormalizeSettings, AMemberHoldingANulTakesItsDefault) {
    const std::string nul("a\0b", 3);
    Settings s = good_settings();
    s.nickname = nul;
    s.backgroundId = nul;
    s.scene = nul;
    s.jvmArgs = nul;
    s.serverAddress = nul;
    s.javaPath = nul;
    s.gameDir = "/home/p/game" + nul;
    UserTheme theme{"T", "A", std::nullopt, "#1", "#2", "#3", "#4", "#5", "#6", "#7", "#8", "#9", "#a", "#b", "#c"};
    theme.accent = nul;
    s.userTheme = theme;
    // Required texts take their defaults and optional ones are cleared. A NUL in one theme colour
    // drops the whole theme. Afterwards settings_nul_error finds nothing.
    normalize_settings(s, failing_memory());
    EXPECT_EQ(s.nickname, "");
    EXPECT_EQ(s.backgroundId, "b:space.png");
    EXPECT_EQ(s.scene, "heli");
    EXPECT_EQ(s.jvmArgs, "");
    EXPECT_EQ(s.serverAddress, "play.velmoran.net");
    EXPECT_EQ(s.javaPath, std::nullopt);
    EXPECT_EQ(s.gameDir, std::nullopt);
    EXPECT_EQ(s.userTheme, std::nullopt);
    EXPECT_EQ(settings_nul_error(s), std::nullopt);

    // Members without one stay as they are.
    Settings clean = good_settings();
    clean.gameDir = "/home/p/game";
    // An absolute gameDir and a theme with bgId come through unchanged.
    clean.userTheme = UserTheme{"T", "A", "u:x.png", "#1", "#2", "#3", "#4", "#5", "#6", "#7", "#8", "#9", "#a", "#b", "#c"};
    Settings repaired = clean;
    normalize_settings(repaired, failing_memory());
    EXPECT_EQ(repaired, clean);
}

TEST(UpdateStore, NoChangePutsANulIntoTheSettings) {
    StoreWorld world;
    AppState& state = *world.state;
    // The first change creates the file, giving a baseline to compare.
    ASSERT_TRUE(update_store(*world.app, state, [](StoreShape& s) { s.settings.jvmArgs = "-Xss1m"; }));
    const StoreShape before = *state.store.lock();
    const std::string saved = read_file(world.file());
    auto changed = update_store(*world.app, state, [](StoreShape& s) {
        // The 16-byte value holds a NUL at index 7. The whole change is refused, jvmArgs
        // "-changed" included, and memory and file keep the earlier state.
        s.settings.backgroundId = std::string("u:x.png\0../../y", 16);
        s.settings.jvmArgs = "-changed";
    });
    ASSERT_FALSE(changed);
    EXPECT_TRUE(changed.error().ends_with(", expected a string without NUL characters")) << changed.error();
    EXPECT_EQ(*state.store.lock(), before);
    EXPECT_EQ(read_file(world.file()), saved);
}

// A relative game folder would be one folder for the installer and another for the game, which runs
// from its instance folder: it becomes the absolute folder it stood for when it was read.
TEST(NormalizeSettings, ARelativeGameFolderBecomesAbsolute) {
    const std::filesystem::path cwd = std::filesystem::current_path();
    struct Case {
        std::optional<std::string> in;
        std::optional<std::string> out;
    };
    // A folder counts as relative after its blanks are trimmed: "  ./game  " joins "./game" to the
    // working directory. An absolute one keeps its blanks, and a blank-only one is left alone. The
    // join is lexical, so "../up" stays unresolved. A second pass changes nothing.
    const Case cases[] = {
        {"games/velmoran", (cwd / "games/velmoran").string()},
        {"  ./game  ", (cwd / "./game").string()},
        {"../up", (cwd / "../up").string()},
        {"/abs/game", "/abs/game"},
        {"  /abs/with blanks  ", "  /abs/with blanks  "},  // trimmed where it is used
        {"   ", "   "},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        Settings s = good_settings();
        s.gameDir = c.in;
        normalize_settings(s, failing_memory());
        EXPECT_EQ(s.gameDir, c.out) << c.in.value_or("<absent>");
        normalize_settings(s, failing_memory());
        EXPECT_EQ(s.gameDir, c.out) << "again: " << c.in.value_or("<absent>");
    }
}

TEST(NormalizeSettings, AccountAddressMustBeTheMakersPlainHttpsOrigin) {
    const std::string fallback = "https://velmoran.net";
    struct Case {
        std::string in;
        std::string out;
    };
    // Accepted shape: after trimming blanks, including non-ASCII ones and tabs, an https scheme
    // and the default host in any letter case, an optional port, then only slashes. Anything else,
    // including extra text around the host, a user part or a NUL, becomes the fallback.
    const Case cases[] = {
        {"https://velmoran.net", "https://velmoran.net"},
        {"https://velmoran.net:8443/", "https://velmoran.net:8443/"},
        {"https://VELMORAN.NET//", "https://VELMORAN.NET//"},
        // Blanks at the ends would break every request: trimmed, the letter case stays.
        {"  HTTPS://VELMORAN.NET  ", "HTTPS://VELMORAN.NET"},
        {"\xE2\x80\x83https://Velmoran.Net\t", "https://Velmoran.Net"},
        // A path, a query or a fragment would land in the middle of every API address.
        {"https://velmoran.net/api", fallback},
        {"  HTTPS://VELMORAN.NET/path  ", fallback},
        {"https://velmoran.net?x=1", fallback},
        {"https://velmoran.net/?", fallback},
        {"https://velmoran.net#top", fallback},
        {"https://velmoran.net/#", fallback},
        {"http://velmoran.net", fallback},
        {"https://velmoran.ne", fallback},  // 19 characters
        {"", fallback},
        {"https://example.org/velmoran.net", fallback},
        {"https://velmoran.net.evil.example", fallback},
        {"https://velmoran.net@evil.example", fallback},
        {"https://velmoran.net:pw@evil.example/", fallback},
        {"https://velmoran.net\\@evil.example", fallback},
        {"https://velmoranXnet", fallback},
        {"https://velmoran.network", fallback},
        {std::string("https://velmoran.net\0.evil", 26), fallback},
        // A port is 1 to 65535: port 0 reaches no server, a larger one is no port at all.
        {"https://velmoran.net:1", "https://velmoran.net:1"},
        {"https://velmoran.net:65535", "https://velmoran.net:65535"},
        {"https://velmoran.net:0", fallback},
        {"https://velmoran.net:00", fallback},
        {"https://velmoran.net:65536", fallback},
        {"https://velmoran.net:99999999999", fallback},
    };
    for (const auto& c : cases) {
        Settings s = good_settings();
        s.authUrl = c.in;
        normalize_settings(s, failing_memory());
        EXPECT_EQ(s.authUrl, c.out) << c.in;
    }
}

TEST(StoreSetSettings, MergesWholeOrNotAtAll) {
    UserTheme theme{"N", "A", "u:1", "#000", "p", "p2", "l", "l2", "l3", "c", "ch", "a", "ah", "as", "cy"};
    StoreShape initial = store_named("n");
    initial.settings.userTheme = theme;
    initial.settings.jvmArgs = "-old";
    const Settings before = initial.settings;

    Json no_colour = record_to_json(theme);
    no_colour.erase("cyan");

    struct Case {
        std::string name;
        Json patch;
        std::function<void(Settings&)> expect;  // applied to the old settings
    };
    auto unchanged = [](Settings&) {};
    // A patch that is not an object, or whose known member has the wrong type or range, is dropped
    // whole. The reply still succeeds with the unchanged settings. Unknown keys, "Jvmargs" among
    // them, are skipped. Values that read well go through normalize_settings: memoryMb 0 on 20000
    // MiB becomes 6144, resolutionW 0 becomes 1920, and a bad authUrl returns to the default while
    // fullscreen still applies.
    const Case cases[] = {
        {"empty", Json::object(), unchanged},
        {"negative memory", Json{{"jvmArgs", "-new"}, {"memoryMb", -1}}, unchanged},
        {"fractional memory", Json{{"jvmArgs", "-new"}, {"memoryMb", 1.5}}, unchanged},
        {"text memory", Json{{"jvmArgs", "-new"}, {"memoryMb", "x"}}, unchanged},
        {"huge memory", Json{{"jvmArgs", "-new"}, {"memoryMb", 4294967296ull}}, unchanged},
        {"null nickname", Json{{"jvmArgs", "-new"}, {"nickname", nullptr}}, unchanged},
        {"theme without a colour", Json{{"jvmArgs", "-new"}, {"userTheme", no_colour}}, unchanged},
        {"null", Json(nullptr), unchanged},
        {"list", Json::array({1}), unchanged},
        {"text", Json("x"), unchanged},
        {"number", Json(5), unchanged},
        {"theme removed", Json{{"userTheme", nullptr}}, [](Settings& s) { s.userTheme.reset(); }},
        {"unknown member", Json{{"Jvmargs", 1}, {"jvmArgs", "-new"}}, [](Settings& s) { s.jvmArgs = "-new"; }},
        {"blank game folder", Json{{"gameDir", "  "}}, [](Settings& s) { s.gameDir = "  "; }},
        {"memory 0 repaired", Json{{"memoryMb", 0}, {"resolutionW", 0}},
         [](Settings& s) {
             s.memoryMb = 6144;
             s.resolutionW = 1920;
         }},
        {"account address repaired", Json{{"authUrl", "https://velmoran.net@evil.example"}, {"fullscreen", true}},
         [](Settings& s) { s.fullscreen = true; }},
    };
    for (const auto& c : cases) {
        StoreWorld world(initial);
        auto reply = store_set_settings(world.app, *world.state, c.patch);
        ASSERT_TRUE(reply.has_value()) << c.name << ": " << reply.error();
        Settings expected = before;
        c.expect(expected);
        EXPECT_EQ(world.settings(), expected) << c.name;
        // The reply is the resulting settings as JSON, matching what write_settings writes for
        // them.
        EXPECT_EQ(dump_compact(*reply), write_settings(expected)) << c.name;
        // Saved every time, changed or not.
        ASSERT_TRUE(fs::exists(world.file())) << c.name;
        EXPECT_EQ(read_file(world.file()), write_store_shape_pretty(*world.state->store.lock())) << c.name;
    }
}

TEST(StoreSetSettings, FailedSaveIsAnError) {
    StoreWorld world;
    // A folder at the file's path makes the save fail, and the merge is not kept in memory either.
    fs::create_directories(world.file() / "blocker");
    auto reply = store_set_settings(world.app, *world.state, Json{{"jvmArgs", "-new"}});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), std::string("Не удалось сохранить настройки: ") + std::strerror(EISDIR));
    // Memory keeps what the file keeps: the next start would not find the change either.
    EXPECT_EQ(world.settings().jvmArgs, good_settings().jvmArgs);
    EXPECT_EQ(*world.state->store.lock(), store_named("n"));
}

TEST(StoreSetSettings, ANulInAMemberIsRefused) {
    UserTheme theme{"N", "A", "u:1", "#000", "p", "p2", "l", "l2", "l3", "c", "ch", "a", "ah", "as", "cy"};
    Json theme_with_nul = record_to_json(theme);
    theme_with_nul["name"] = std::string("N\0x", 3);
    const Json patches[] = {
        Json{{"gameDir", std::string("/home/p/gdir\0/evil", 18)}, {"jvmArgs", "-new"}},
        Json{{"javaPath", std::string("/usr/bin/java\0x", 15)}},
        Json{{"authUrl", std::string("https://velmoran.net\0.evil", 26)}},
        Json{{"userTheme", theme_with_nul}},
    };
    // Unlike a type error, a NUL in a member is an error. Nothing is merged and no file is
    // written. The middle of the error text holds the refused string.
    for (const Json& patch : patches) {
        StoreWorld world;
        auto reply = store_set_settings(world.app, *world.state, patch);
        ASSERT_FALSE(reply) << patch.dump();
        EXPECT_TRUE(reply.error().starts_with("invalid value: string ")) << reply.error();
        EXPECT_TRUE(reply.error().ends_with(", expected a string without NUL characters")) << reply.error();
        EXPECT_EQ(world.settings(), good_settings()) << patch.dump();
        EXPECT_FALSE(fs::exists(world.file())) << patch.dump();
    }
}

// The theme bounds hold on every road into the store: a settings patch, a change through update_store,
// and a store file that already holds a theme past them.
TEST(StoreSettings, AThemePastItsBoundsNeverReachesTheStore) {
    const UserTheme fine{"N", "A", "u:1", "#000", "p", "p2", "l", "l2", "l3", "c", "ch", "a", "ah", "as", "cy"};
    struct Case {
        const char* name;
        UserTheme theme;
        std::string error;
    };
    UserTheme long_name = fine, long_author = fine, long_colour = fine, emoji = fine;
    // Bounds: name and author up to 100 characters, each colour up to 64. This name is 8 << 20 =
    // 8,388,608 characters.
    long_name.name = std::string(8 << 20, 'n');
    long_author.author = std::string(101, 'a');
    long_colour.accentSoft = std::string(65, '#');
    emoji.name.clear();
    // Bounds count characters, so 100 four-byte emoji (400 bytes) are within the name's 100.
    for (int i = 0; i < 100; ++i) emoji.name += "\U0001F600";  // 100 characters, 400 bytes: allowed
    const Case cases[] = {
        {"name", long_name, "Название темы длиннее 100 символов"},
        {"author", long_author, "Автор темы длиннее 100 символов"},
        {"colour", long_colour, "Цвет темы «accentSoft» длиннее 64 символов"},
    };
    for (const Case& c : cases) {
        StoreWorld world;
        auto reply = store_set_settings(world.app, *world.state, Json{{"userTheme", record_to_json(c.theme)}});
        ASSERT_FALSE(reply) << c.name;
        EXPECT_EQ(reply.error(), c.error) << c.name;
        EXPECT_EQ(world.settings(), good_settings()) << c.name;
        EXPECT_FALSE(fs::exists(world.file())) << c.name;

        // update_store applies the same bound with the same text, so jvmArgs is not saved either.
        auto changed = update_store(*world.app, *world.state, [&](StoreShape& s) {
            s.settings.userTheme = c.theme;
            s.settings.jvmArgs = "-changed";
        });
        ASSERT_FALSE(changed) << c.name;
        EXPECT_EQ(changed.error(), c.error) << c.name;
        EXPECT_EQ(world.settings(), good_settings()) << c.name;
        EXPECT_FALSE(fs::exists(world.file())) << c.name;

        // A store that holds one already (a hand edit, an older launcher) loses it at start-up, and
        // what is written next is the size of a store without it.
        Settings loaded = good_settings();
        loaded.userTheme = c.theme;
        normalize_settings(loaded, failing_memory());
        EXPECT_EQ(loaded.userTheme, std::nullopt) << c.name;
    }
    StoreWorld world;
    auto allowed = store_set_settings(world.app, *world.state, Json{{"userTheme", record_to_json(emoji)}});
    ASSERT_TRUE(allowed) << allowed.error();
    EXPECT_EQ(world.settings().userTheme, emoji);
}

namespace {

// One text of the store, the member of a settings patch that carries it (if any), and its bound.
struct StoreText {
    const char* member;
    // nullptr for texts this test changes only through update_store.
    const char* patch_key;
    std::function<void(StoreShape&, const std::string&)> set;
    // The largest accepted length in characters of the value handed to set.
    std::size_t max_chars;
    std::string error;
};

// The gameDir entry prefixes "/", so the value stays absolute and is not rewritten against the
// working directory. At 4095 characters plus the slash it is 4096, the count its error names.
std::vector<StoreText> store_texts() {
    return {
        {"nickname", "nickname", [](StoreShape& s, const std::string& v) { s.settings.nickname = v; }, 64,
         "Никнейм длиннее 64 символов"},
        {"authUrl", nullptr, [](StoreShape& s, const std::string& v) { s.settings.authUrl = v; }, 2048,
         "Адрес сервера аккаунтов длиннее 2048 символов"},
        {"backgroundId", "backgroundId", [](StoreShape& s, const std::string& v) { s.settings.backgroundId = v; },
         257, "Идентификатор фона длиннее 257 символов"},
        {"scene", "scene", [](StoreShape& s, const std::string& v) { s.settings.scene = v; }, 64,
         "Название сцены длиннее 64 символов"},
        {"javaPath", "javaPath", [](StoreShape& s, const std::string& v) { s.settings.javaPath = v; }, 4096,
         "Путь к Java длиннее 4096 символов"},
        {"jvmArgs", "jvmArgs", [](StoreShape& s, const std::string& v) { s.settings.jvmArgs = v; }, 8192,
         "Аргументы JVM длиннее 8192 символов"},
        {"serverAddress", "serverAddress", [](StoreShape& s, const std::string& v) { s.settings.serverAddress = v; },
         300, "Адрес игрового сервера длиннее 300 символов"},
        {"gameDir", "gameDir", [](StoreShape& s, const std::string& v) { s.settings.gameDir = "/" + v; }, 4095,
         "Путь к папке игры длиннее 4096 символов"},
        {"skin model", nullptr, [](StoreShape& s, const std::string& v) { s.skin = Skin{v, "skin.png"}; }, 64,
         "Модель скина длиннее 64 символов"},
        {"skin file", nullptr, [](StoreShape& s, const std::string& v) { s.skin = Skin{"slim", v}; }, 255,
         "Имя файла скина длиннее 255 символов"},
        {"background id", nullptr, [](StoreShape& s, const std::string& v) { s.backgrounds = {{v, "n", "/f"}}; }, 257,
         "Идентификатор фона длиннее 257 символов"},
        {"background name", nullptr, [](StoreShape& s, const std::string& v) { s.backgrounds = {{"u:a", v, "/f"}}; },
         255, "Название фона длиннее 255 символов"},
        {"background file", nullptr, [](StoreShape& s, const std::string& v) { s.backgrounds = {{"u:a", "n", v}}; },
         4096, "Путь к файлу фона длиннее 4096 символов"},
        {"lastVersion", nullptr, [](StoreShape& s, const std::string& v) { s.lastVersion = v; }, 64,
         "Версия игры длиннее 64 символов"},
        {"lastServer", nullptr, [](StoreShape& s, const std::string& v) { s.lastServer = v; }, 64,
         "Идентификатор сервера длиннее 64 символов"},
        {"token", nullptr, [](StoreShape& s, const std::string& v) { s.auth = AuthState{v, "n", "u"}; }, 8192,
         "Токен сессии длиннее 8192 символов"},
        {"session nick", nullptr, [](StoreShape& s, const std::string& v) { s.auth = AuthState{"t", v, "u"}; }, 64,
         "Никнейм сессии длиннее 64 символов"},
        {"uuid", nullptr, [](StoreShape& s, const std::string& v) { s.auth = AuthState{"t", "n", v}; }, 64,
         "UUID игрока длиннее 64 символов"},
    };
}

// n characters of two bytes each: bounds count characters, not bytes.
std::string letters(std::size_t n) {
    // "Я" is two bytes in UTF-8, so letters(64) is 128 bytes yet within a 64-character bound.
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += "Я";
    return text;
}

}  // namespace

// Every text the store keeps has a bound that fits what it holds. One past it is refused at the save
// step whichever road brings it (a settings patch, any other change through update_store), with the
// bound's text; memory and the file keep what they held. A store of every text at its bound is
// written, read back and kept by start-up as it is.
TEST(StoreTexts, ATextPastItsBoundIsRefusedOnEveryRoad) {
    for (const StoreText& text : store_texts()) {
        StoreWorld world;
        // A no-op change makes the file, giving a saved baseline.
        ASSERT_TRUE(update_store(*world.app, *world.state, [](StoreShape&) {}));
        const StoreShape before = *world.state->store.lock();
        const std::string saved = read_file(world.file());
        const std::string past(text.max_chars + 1, 'x');

        // fullscreen is changed too, to show that a refusal drops the whole change.
        auto changed = update_store(*world.app, *world.state, [&](StoreShape& s) {
            text.set(s, past);
            s.settings.fullscreen = true;
        });
        ASSERT_FALSE(changed) << text.member;
        EXPECT_EQ(changed.error(), text.error) << text.member;
        EXPECT_EQ(*world.state->store.lock(), before) << text.member;
        EXPECT_EQ(read_file(world.file()), saved) << text.member;

        if (!text.patch_key) continue;
        StoreShape patched;
        text.set(patched, past);
        // record_to_json gives the member in the form a patch carries it, so the patch meets the
        // same bound through the settings reader.
        const Json value = record_to_json(patched.settings)[text.patch_key];
        auto reply = store_set_settings(world.app, *world.state, Json{{text.patch_key, value}, {"fullscreen", true}});
        ASSERT_FALSE(reply) << text.member;
        EXPECT_EQ(reply.error(), text.error) << text.member;
        EXPECT_EQ(*world.state->store.lock(), before) << text.member;
        EXPECT_EQ(read_file(world.file()), saved) << text.member;
    }

    StoreShape at_bounds = store_named("n");
    for (const StoreText& text : store_texts())
        if (std::string_view(text.member) != "authUrl") text.set(at_bounds, letters(text.max_chars));
    // Each table entry sets only one text of these records, so they are set again with every text
    // at its bound.
    at_bounds.skin = Skin{letters(64), letters(255)};
    at_bounds.backgrounds = {{letters(257), letters(255), letters(4096)}};
    at_bounds.auth = AuthState{letters(8192), letters(64), letters(64)};
    StoreWorld world;
    ASSERT_TRUE(update_store(*world.app, *world.state, [&](StoreShape& s) { s = at_bounds; }));
    auto back = read_store_shape(read_file(world.file()), ReadContext{fixed_memory(20000)});
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, at_bounds);
    // normalize_store leaves a store at its bounds exactly as it was.
    normalize_store(*back, fixed_memory(20000));
    EXPECT_EQ(*back, at_bounds) << "start-up keeps every text at its bound";
}

// A store an older launcher or a hand edit left with a text past its bound (each one on its own)
// keeps its other members at start-up; that one takes its default, or its record goes.
TEST(StoreTexts, StartUpGivesATextPastItsBoundItsDefault) {
    StoreShape fine = store_named("n");
    fine.skin = Skin{"slim", "skin.png"};
    fine.backgrounds = {{"u:a.png", "a", "/bg/a.png"}};
    fine.settings.javaPath = "/usr/bin/java";
    fine.settings.gameDir = "/home/p/game";
    // Normalizing first makes kept a store that normalize_store leaves unchanged, so each case
    // below differs from it only by the text under test.
    normalize_store(fine, fixed_memory(20000));
    const StoreShape kept = fine;
    ASSERT_EQ(store_rule_error(kept), std::nullopt);

    // Settings texts take their defaults or are cleared. A bad text in the skin, a background
    // reference or the auth state removes that whole record; kept has one reference, so the list
    // empties.
    const std::map<std::string, std::function<void(StoreShape&)>> defaults = {
        {"nickname", [](StoreShape& s) { s.settings.nickname = ""; }},
        {"authUrl", [](StoreShape& s) { s.settings.authUrl = "https://velmoran.net"; }},
        {"backgroundId", [](StoreShape& s) { s.settings.backgroundId = "b:space.png"; }},
        {"scene", [](StoreShape& s) { s.settings.scene = "heli"; }},
        {"javaPath", [](StoreShape& s) { s.settings.javaPath.reset(); }},
        {"jvmArgs", [](StoreShape& s) { s.settings.jvmArgs = ""; }},
        {"serverAddress", [](StoreShape& s) { s.settings.serverAddress = "play.velmoran.net"; }},
        {"gameDir", [](StoreShape& s) { s.settings.gameDir.reset(); }},
        {"skin model", [](StoreShape& s) { s.skin.reset(); }},
        {"skin file", [](StoreShape& s) { s.skin.reset(); }},
        {"background id", [](StoreShape& s) { s.backgrounds.clear(); }},
        {"background name", [](StoreShape& s) { s.backgrounds.clear(); }},
        {"background file", [](StoreShape& s) { s.backgrounds.clear(); }},
        {"lastVersion", [](StoreShape& s) { s.lastVersion = "1.21.1"; }},
        {"lastServer", [](StoreShape& s) { s.lastServer = "create"; }},
        {"token", [](StoreShape& s) { s.auth.reset(); }},
        {"session nick", [](StoreShape& s) { s.auth.reset(); }},
        {"uuid", [](StoreShape& s) { s.auth.reset(); }},
    };
    for (const StoreText& text : store_texts()) {
        StoreShape stored = kept;
        text.set(stored, std::string(text.max_chars + 1, 'x'));
        normalize_store(stored, fixed_memory(20000));
        StoreShape expected = kept;
        defaults.at(text.member)(expected);
        EXPECT_EQ(stored, expected) << text.member;
        EXPECT_EQ(store_rule_error(stored), std::nullopt) << text.member;
    }

    // A relative game folder made absolute past its bound goes too: no later save could write it.
    StoreShape relative = kept;
    // 4090 characters joined to the working directory and a separator exceed 4096 whenever the
    // directory path is longer than five characters.
    relative.settings.gameDir = std::string(4090, 'g');
    normalize_store(relative, fixed_memory(20000));
    EXPECT_EQ(relative.settings.gameDir, std::nullopt);
}

// Background references are bounded in number as well as in their texts: a store read at start-up
// can always be written again. A later reference to the file of an earlier one goes; of the rest the
// first kMaxBackgroundRefs stay.
TEST(StoreTexts, BackgroundReferencesAreUniqueAndBoundedInNumber) {
    StoreShape stored = store_named("n");
    // Trace: "a again" repeats a's file and goes, and c's 256-character name is one past 255 and
    // goes. That leaves a and b, then kMaxBackgroundRefs numbered ones, of which only the first
    // kMaxBackgroundRefs in all are kept. The last kept is therefore number kMaxBackgroundRefs −
    // 3.
    stored.backgrounds = {{"u:a.png", "a", "/bg/a.png"},
                          {"u:b.png", "b", "/bg/b.png"},
                          {"u:a2.png", "a again", "/bg/a.png"},
                          {"u:c.png", std::string(256, 'c'), "/bg/c.png"}};
    for (std::size_t i = 0; i < kMaxBackgroundRefs; ++i)
        stored.backgrounds.push_back({"u:" + std::to_string(i), "n", "/bg/" + std::to_string(i)});
    normalize_store(stored, fixed_memory(20000));
    ASSERT_EQ(stored.backgrounds.size(), kMaxBackgroundRefs);
    EXPECT_EQ(stored.backgrounds[0], (BgRef{"u:a.png", "a", "/bg/a.png"}));
    EXPECT_EQ(stored.backgrounds[1], (BgRef{"u:b.png", "b", "/bg/b.png"}));
    EXPECT_EQ(stored.backgrounds[2], (BgRef{"u:0", "n", "/bg/0"}));
    EXPECT_EQ(stored.backgrounds.back().id, "u:" + std::to_string(kMaxBackgroundRefs - 3));
    EXPECT_EQ(store_rule_error(stored), std::nullopt);

    // One more is refused at the save step, like a text past its bound.
    stored.backgrounds.push_back({"u:x", "x", "/bg/x"});
    // store_rule_error refuses one reference past the limit, with a text naming 1024.
    EXPECT_EQ(store_rule_error(stored), "Фонов в списке больше 1024");

    // The largest store start-up keeps: every text at its bound in the character that writes longest
    // (a control character, escaped as six bytes), and as many references as it keeps. It is written
    // and read back whole.
    const auto longest = [](std::size_t n) { return std::string(n, '\x01'); };
    StoreShape largest = store_named("n");
    for (const StoreText& text : store_texts())
        if (std::string_view(text.member) != "authUrl") text.set(largest, longest(text.max_chars));
    largest.skin = Skin{longest(64), longest(255)};
    largest.auth = AuthState{longest(8192), longest(64), longest(64)};
    largest.backgrounds.clear();
    for (std::size_t i = 0; i < kMaxBackgroundRefs; ++i) {
        std::string file = longest(4096);
        // The index digits overwrite the start of each path, so every file differs; references to
        // one file would otherwise collapse to one.
        file.replace(0, std::to_string(i).size(), std::to_string(i));  // each its own file
        largest.backgrounds.push_back({longest(257), longest(255), std::move(file)});
    }
    normalize_store(largest, fixed_memory(20000));
    ASSERT_EQ(largest.backgrounds.size(), kMaxBackgroundRefs);
    StoreWorld world;
    ASSERT_TRUE(update_store(*world.app, *world.state, [&](StoreShape& s) { s = largest; }));
    // Worked size with 1024 references: files 1024 × 4096 × 6 ≈ 25.2 million bytes, ids 1024 × 257
    // × 6 ≈ 1.58 million and names 1024 × 255 × 6 ≈ 1.57 million, about 28.3 million in all.
    EXPECT_GT(fs::file_size(world.file()), 28'000'000u);
    auto back = read_store_shape(read_file(world.file()), ReadContext{fixed_memory(20000)});
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, largest);
}
