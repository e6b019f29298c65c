// The folders of a game folder that the launcher writes into, in one table, and the two rules that
// read it, so a folder added to the table gets both:
//
//   - the link rule: a link standing at one of these folders is removed and a real folder made in its
//     place; its target is never touched. A link at "instances" or at a mods folder would otherwise
//     have a Play empty a folder elsewhere of the player's files and write configs there.
//     make_game_folder applies it to every folder on the way down, where a folder is about to be
//     written; claim_game_folders to every write folder at the start of a Play.
//   - the leftover sweep: claim_game_folders removes from each write folder the temporary files of
//     launcher runs that were killed (core/atomic_file.h), "Tree" folders with all they hold, "Top"
//     folders without descending: the game folder itself, a mods folder and an instance folder hold
//     the player's worlds, packs and screenshots, which are not searched.
//
// The game folder itself is the player's choice and may be a link. The data folder is the launcher's
// alone and is swept whole at start-up.
#pragma once

#include <array>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "core/atomic_file.h"
#include "core/result.h"

// The folders a Play copies from the game folder into its instance. The launcher writes into them in
// the game folder too: the overrides archive ("config", "kubejs", "defaultconfigs") and the skin files
// ("quickskin", "vlskin-skins", "config").
inline constexpr std::array<std::string_view, 5> kInstanceCopiedFolders = {"config", "kubejs", "defaultconfigs",
                                                                           "quickskin", "vlskin-skins"};

struct WriteFolder {
    std::string_view path;  // relative; "" is the folder itself
    SweepDepth depth;
};

// In the game folder, besides kInstanceCopiedFolders (trees). Its top holds the loader's bundle and
// installer, the overrides archive, "launcher_profiles.json", "options.txt" and ".overrides_hash".
inline constexpr std::array<WriteFolder, 7> kGameWriteFolders = {{
    {"", SweepDepth::Top},
    {"runtime", SweepDepth::Tree},
    {"libraries", SweepDepth::Tree},
    {"assets", SweepDepth::Tree},
    {"versions", SweepDepth::Tree},
    {"mods", SweepDepth::Top},
    {"instances", SweepDepth::Top},
}};

// In each folder directly below "instances" (links there are passed over: nothing of ours is written
// through them), besides kInstanceCopiedFolders (trees). Its top holds "options.txt" and what the
// overrides archive puts there.
inline constexpr std::array<WriteFolder, 2> kInstanceWriteFolders = {{
    {"", SweepDepth::Top},
    {"mods", SweepDepth::Top},
}};

// Every write folder of the game folder as it stands now (the instances listed), in table order.
std::vector<std::pair<std::filesystem::path, SweepDepth>> game_write_folders(const std::filesystem::path& game_dir);

// Makes sure the folder is the launcher's own to fill and clean: a link at its name is removed (never
// what it points at), then the folder is made with missing parents. Failing to remove the link ends it
// with "<folder>: <system text>"; anything but a real folder there afterwards (put there meanwhile)
// with "<folder>: not a folder"; other creation failures give the system's text.
Status make_real_folder(const std::filesystem::path& folder);

// make_real_folder for each folder from the game folder down to game_dir/relative ("instances",
// "instances/<id>", "instances/<id>/config"): nothing of the path below the game folder is a link
// afterwards. The relative path is the launcher's own, never ".." or absolute.
Status make_game_folder(const std::filesystem::path& game_dir, const std::filesystem::path& relative);

// At the start of a Play: every write folder where a link stands made real, then every write folder
// swept of a killed run's temporary files. The first folder that cannot be made real ends it, with
// make_real_folder's text.
Status claim_game_folders(const std::filesystem::path& game_dir);
