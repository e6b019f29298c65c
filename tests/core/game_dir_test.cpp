/*
 * Tests how the game folder is found. default_game_dir builds it from the host's data folder or
 * from a preferred root. effective_game_dir reads the stored setting through the app's managed
 * state and falls back to that default. game_dir_for_pick turns a picked folder into a game
 * folder, and resources_dir_among picks the first usable resources folder. The fixture puts the
 * data folder in a fresh temporary tree, so each test starts with no state managed.
 */
#include "core/game_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/game_dir_fixture.h"

namespace fs = std::filesystem;

namespace {

// Test fixture that adds one helper: it registers a store whose only setting of interest is
// gameDir.
struct GameDirTest : GameDirFixture {
    const fs::path& xdg_game = default_dir;

    // Registers a fresh AppState through app->manage so effective_game_dir can find it. The state
    // is returned so a test can later rewrite the setting under the store's lock.
    std::shared_ptr<AppState> with_game_dir(std::optional<std::string> game_dir) {
        StoreShape store;
        store.settings.gameDir = std::move(game_dir);
        auto state = std::make_shared<AppState>(std::move(store));
        app->manage(state);
        return state;
    }
};

}  // namespace

// The default is "Velmoran Launcher/game" beside the host's data folder, not inside it. A
// preferred root with nothing at its path is ignored.
TEST_F(GameDirTest, DefaultIsUnderTheDataBaseFolderWithoutAPreferredRoot) {
    EXPECT_EQ(default_game_dir(*app), xdg_game);
    app->profile.preferred_game_root = tmp / "absent-root";
    EXPECT_EQ(default_game_dir(*app), xdg_game);
}

// A preferred root counts as soon as anything stands at its path, even a plain file.
// default_game_dir only computes root/game; it creates nothing.
TEST_F(GameDirTest, PreferredRootWinsWhenAnythingIsThere) {
    const fs::path root = tmp / "Velmoran";
    app->profile.preferred_game_root = root;

    fs::create_directories(root);  // a folder, without "game" inside
    EXPECT_EQ(default_game_dir(*app), root / "game");
    EXPECT_FALSE(fs::exists(root / "game"));

    fs::remove(root);
    write_file(root, "just a file");
    EXPECT_EQ(default_game_dir(*app), root / "game");
}

// The preferred root is cleared so the data folder alone decides. Its parent
// "C:\Users\p\AppData\Roaming" is then joined with the profile's backslash, even though the stored
// path mixes both separators.
TEST_F(GameDirTest, WindowsProfileJoinsWithBackslashes) {
    app->profile = windows_profile();
    app->profile.preferred_game_root = std::nullopt;
    host->data_dir = fs::path("C:\\Users\\p\\AppData\\Roaming/community.velmoran.launcher");
    EXPECT_EQ(default_game_dir(*app).string(), "C:\\Users\\p\\AppData\\Roaming\\Velmoran Launcher\\game");
}

// A relative data folder is resolved against the working directory, so the result never depends on
// later directory changes.
TEST_F(GameDirTest, ARelativeDataFolderGivesAnAbsoluteDefault) {
    host->data_dir = fs::path("rel-share") / "community.velmoran.launcher";
    EXPECT_EQ(default_game_dir(*app), fs::current_path() / "rel-share" / "Velmoran Launcher" / "game");
}

// Having no data folder ends the process; the death message must contain "data dir".
TEST_F(GameDirTest, NoDataFolderIsFatal) {
    host->data_dir = std::nullopt;
    EXPECT_DEATH(default_game_dir(*app), "data dir");
}

// Each stored value is trimmed at both ends, including U+3000 and U+00A0. A value that is empty
// after trimming falls back to the default, while inner spaces are kept. Trimming is applied to a
// copy only.
TEST_F(GameDirTest, EffectiveTrimsAndFallsBackToTheDefault) {
    EXPECT_EQ(effective_game_dir(*app), xdg_game) << "no state registered yet";

    auto state = with_game_dir(std::nullopt);
    struct Case {
        std::optional<std::string> stored;
        fs::path effective;
    };
    const Case cases[] = {
        {std::nullopt, xdg_game},
        {"", xdg_game},
        {"   ", xdg_game},
        {"\t\u3000\u00a0\n", xdg_game},
        {"  /x/y  ", "/x/y"},
        {"/games/with inner space", "/games/with inner space"},
    };
    for (const auto& c : cases) {
        state->store.lock()->settings.gameDir = c.stored;
        EXPECT_EQ(effective_game_dir(*app), c.effective) << c.stored.value_or("<absent>");
        EXPECT_EQ(state->store.lock()->settings.gameDir, c.stored) << "the stored text is not touched";
    }
}

// The guard is still alive when the exception leaves the try block, which poisons the store.
// effective_game_dir must then return the default rather than "/custom/place", and must not throw.
TEST_F(GameDirTest, EffectiveFallsBackWhenTheStoreLockIsPoisoned) {
    auto state = with_game_dir("/custom/place");
    try {
        auto held = state->store.lock();
        throw std::runtime_error("a holder failed");
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(state->store.poisoned());
    EXPECT_EQ(effective_game_dir(*app), xdg_game);
}

// These cases show which picks count as drive roots: "/" and a last component like "E:" on Linux,
// and "E:", "E:\" and "E:/" on Windows. A root gets "Velmoran" and "game" appended with the
// profile's separator; for "E:/" the pick's own slash is kept. Any other pick is used as it
// stands.
TEST(GameDirForPick, DriveRootsMapToTheirGameFolder) {
    struct Case {
        const PlatformProfile* profile;
        std::string pick;
        std::string target;
    };
    const Case cases[] = {
        {&linux_profile(), "/", "/Velmoran/game"},
        {&linux_profile(), "/home/p/Games", "/home/p/Games"},
        {&linux_profile(), "/media/p/E:", "/media/p/E:/Velmoran/game"},
        {&windows_profile(), "E:\\", "E:\\Velmoran\\game"},
        {&windows_profile(), "E:/", "E:/Velmoran\\game"},
        {&windows_profile(), "E:", "E:\\Velmoran\\game"},
        {&windows_profile(), "E:\\Games", "E:\\Games"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(game_dir_for_pick(*c.profile, c.pick).string(), c.target) << c.profile->name << " " << c.pick;
}

// Candidates are tried in this order: "resources" beside the executable, then three levels above
// its folder (here tmp/a), then the install folder. A missing executable skips the first two.
TEST(ResourcesDir, FirstExistingCandidateInOrder) {
    TempDir tmp;
    const fs::path exe = tmp / "a" / "b" / "c" / "bin" / "velmoran-launcher";
    const fs::path beside = tmp / "a" / "b" / "c" / "bin" / "resources";
    const fs::path three_up = tmp / "a" / "resources";
    const fs::path installed = tmp / "install" / "resources";
    const fs::path data = tmp / "data";
    fs::create_directories(beside);
    fs::create_directories(three_up);
    fs::create_directories(installed);
    fs::create_directories(tmp / "a" / "b" / "resources");  // two levels up is not a candidate

    EXPECT_EQ(resources_dir_among(exe, tmp / "install", data), beside);
    fs::remove(beside);
    EXPECT_EQ(resources_dir_among(exe, tmp / "install", data), three_up);
    fs::remove(three_up);
    EXPECT_EQ(resources_dir_among(exe, tmp / "install", data), installed);
    EXPECT_EQ(resources_dir_among(std::nullopt, tmp / "install", data), installed);
    fs::remove(installed);
    // The last candidates are taken without looking.
    EXPECT_EQ(resources_dir_among(exe, tmp / "install", data), data / "resources");
    // With no data folder, the last fallback is the relative "./resources".
    EXPECT_EQ(resources_dir_among(exe, tmp / "install", std::nullopt), fs::path("./resources"));
}

// Only existence is tested, so a plain file named "resources" beside the executable is returned.
TEST(ResourcesDir, AFileNamedResourcesCounts) {
    TempDir tmp;
    write_file(tmp / "bin" / "resources", "");
    EXPECT_EQ(resources_dir_among(tmp / "bin" / "launcher", tmp / "install", std::nullopt), tmp / "bin" / "resources");
}
