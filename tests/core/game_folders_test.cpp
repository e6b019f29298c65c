// The game folder's write folders: a link among them gives way to a real folder with its target
// untouched, and a killed run's temporary files go from each of them, the top ones without descending.
#include "core/game_folders.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/temp_files.h"

namespace fs = std::filesystem;

namespace {

bool is_real_folder(const fs::path& path) { return fs::symlink_status(path).type() == fs::file_type::directory; }

}  // namespace

TEST(MakeGameFolder, EveryLinkOnTheWayDownGivesWayToARealFolder) {
    // Where the link stands, below the game folder; each time Play's own instance folder is asked for.
    for (const char* linked : {"instances", "instances/neo-1", "instances/neo-1/config"}) {
        SCOPED_TRACE(linked);
        TempDir t;
        const fs::path game = t / "game", target = t / "elsewhere";
        write_file(target / "theirs.txt", "the player's");
        fs::create_directories(game / fs::path(linked).parent_path());
        fs::create_directory_symlink(target, game / linked);

        ASSERT_TRUE(make_game_folder(game, "instances/neo-1/config"));
        for (const char* folder : {"instances", "instances/neo-1", "instances/neo-1/config"})
            EXPECT_TRUE(is_real_folder(game / folder)) << folder;
        EXPECT_TRUE(fs::is_empty(game / "instances/neo-1/config"));
        EXPECT_EQ(read_file(target / "theirs.txt"), "the player's");
        EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 1);
    }
}

TEST(MakeGameFolder, TheGameFolderItselfIsThePlayersChoice) {
    TempDir t;
    fs::create_directories(t / "disk" / "game");
    fs::create_directory_symlink(t / "disk" / "game", t / "game");
    ASSERT_TRUE(make_game_folder(t / "game", "instances/neo-1"));
    EXPECT_TRUE(fs::is_symlink(t / "game"));
    EXPECT_TRUE(is_real_folder(t / "disk" / "game" / "instances" / "neo-1"));

    // A file where a folder must be: refused with the folder's name, the file kept.
    write_file(t / "game" / "instances" / "neo-2", "a file");
    auto made = make_game_folder(t / "game", "instances/neo-2/config");
    ASSERT_FALSE(made);
    EXPECT_EQ(read_file(t / "game" / "instances" / "neo-2"), "a file");
}

TEST(ClaimGameFolders, SweepsEveryWriteFolderAndNothingOfThePlayers) {
    TempDir t;
    const fs::path game = t / "game", elsewhere = t / "elsewhere";
    const std::string dead = temp_name_of(ended_process()), live = temp_name_of(::getpid());
    // Every folder the launcher writes into, a tree folder also below its top.
    const std::vector<std::string> written = {
        ".",         "runtime/jre21/lib", "libraries/org/x/1", "assets/objects/ab", "versions/1.21.1",
        "mods",      "config",            "config/jei",        "kubejs/startup",    "defaultconfigs",
        "quickskin/skins",                "vlskin-skins",      "instances",         "instances/neo-1",
        "instances/neo-1/mods",           "instances/neo-1/config/sub",             "instances/old/kubejs",
        "instances/neo-1/defaultconfigs", "instances/neo-1/quickskin/skins",        "instances/neo-1/vlskin-skins",
    };
    // The player's: folders below a top-only folder, and folders no writer of ours touches.
    const std::vector<std::string> players = {"saves/world",        "resourcepacks", "mods/disabled",
                                              "instances/neo-1/saves", "instances/neo-1/screenshots", "logs"};
    for (const auto& folder : written) write_file(game / folder / dead, "a killed run's");
    for (const auto& folder : players) write_file(game / folder / dead, "left alone");
    write_file(game / "config" / live, "being written");
    // A link at an instance's config: replaced, and what it points at is neither swept nor changed.
    write_file(elsewhere / dead, "elsewhere");
    fs::remove_all(game / "instances/old/config");
    fs::create_directory_symlink(elsewhere, game / "instances/old/config");

    ASSERT_TRUE(claim_game_folders(game));
    for (const auto& folder : written) EXPECT_FALSE(fs::exists(game / folder / dead)) << folder;
    for (const auto& folder : players) EXPECT_EQ(read_file(game / folder / dead), "left alone") << folder;
    EXPECT_EQ(read_file(game / "config" / live), "being written");
    EXPECT_TRUE(is_real_folder(game / "instances/old/config"));
    EXPECT_EQ(read_file(elsewhere / dead), "elsewhere");
}

TEST(ClaimGameFolders, ALinkAtInstancesIsNeverListedThrough) {
    TempDir t;
    const fs::path game = t / "game", elsewhere = t / "elsewhere";
    const std::string dead = temp_name_of(ended_process());
    write_file(elsewhere / "neo-1" / "mods" / "theirs.jar", "the player's");
    write_file(elsewhere / "neo-1" / "config" / dead, "not ours to sweep");
    fs::create_directories(game);
    fs::create_directory_symlink(elsewhere, game / "instances");

    ASSERT_TRUE(claim_game_folders(game));
    EXPECT_TRUE(is_real_folder(game / "instances"));
    EXPECT_TRUE(fs::is_empty(game / "instances"));
    EXPECT_EQ(read_file(elsewhere / "neo-1" / "mods" / "theirs.jar"), "the player's");
    EXPECT_EQ(read_file(elsewhere / "neo-1" / "config" / dead), "not ours to sweep");
    EXPECT_TRUE(temp_files_in(game).empty());
}
