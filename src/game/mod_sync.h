// ensure_mods: makes the game folder's "mods" equal to the community's mod pack at every launch.
//
// The list comes from the server, the five companion mods from the launcher's resources folder. Files
// the pack does not name, or that fail their size, hash or record check, are deleted; missing ones are
// downloaded through the pool (stage "mods"); the signed record ".integrity.json" keeps the SHA-256 of
// every accepted file, so a file changed behind the launcher's back is fetched again.
//
// A link standing at the game folder's "mods" is replaced by a real folder; what it points at is left
// alone. When the link cannot be removed the sync fails with "<mods>: <system text>".
//
// When no list can be read (server down, a document that is no mod list) only the companion mods are
// handled: the rest of the player's pack stays as it is until a list says otherwise.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.h"
#include "core/result.h"

inline constexpr std::array<std::string_view, 5> kCompanionMods = {
    "velmoranauth-1.0.0.jar", "vlcore-1.0.0.jar", "vlskin-1.0.0.jar", "vlvisuals-1.0.0.jar", "vlfix-1.0.0.jar",
};

// Where the companion mods come from and the key that signs the record.
struct ModSyncSources {
    std::filesystem::path resources;
    std::string key;
};

// The sync with the launcher's own resources folder and this installation's integrity key.
Status ensure_mods(const AppHandle& app, const std::filesystem::path& game_dir);
Status ensure_mods_with(const AppHandle& app, const std::filesystem::path& game_dir, const ModSyncSources& sources);

// The files a launch hashes after the loader step: the mod files of the game folder, and their copies
// of the same length in the instance of that loader version (the mirror compares those). The launch
// reads their digests ahead while it checks Java and the client, before it has this launch's list, so
// sizes are compared first: a file past the download cap of a mod is left out, and once a sync of the
// folder has read a list in this process, so is a file that list does not name or gave another size.
std::vector<std::filesystem::path> mod_files_to_hash(const std::filesystem::path& game_dir, std::string_view loader_id);

// authUrl as stored now (not the launch's copy); the default address when there is no state.
std::string stored_auth_url(const App& app);
// Whole seconds since 1970 (0 before it): the "?t=" of the list and the mod addresses.
std::uint64_t unix_seconds();
