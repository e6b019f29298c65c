// The folder rules the rest of the launcher uses: the default and effective game folders and the
// "resources" folder. They are decided anew at every call and never fail.
#pragma once

#include <filesystem>
#include <optional>

#include "core/app.h"
#include "core/profile.h"

// The profile's preferred root + "game" when anything exists at that root; otherwise the
// application-data base folder (the parent of the launcher's own data folder) + "Velmoran Launcher"
// + "game", made absolute against the working folder when the base is relative. Ends the process
// with "data dir" when the base folder cannot be resolved.
std::filesystem::path default_game_dir(const App& app);

// The trimmed `gameDir` when it is not blank; otherwise, and when there is no state yet or the store
// lock is poisoned, default_game_dir. Takes the store lock itself: the caller must not hold it.
std::filesystem::path effective_game_dir(const App& app);

// The folder a folder-picker choice stands for: a drive root (no parent, or a text ending in ":\",
// ":/" or ":") means <root>/Velmoran/game; anything else is the pick itself.
std::filesystem::path game_dir_for_pick(const PlatformProfile& profile, const std::filesystem::path& pick);

// The "resources" folder among given places: the first existing "resources" of beside the executable,
// three folders above the executable's folder, the installed data folder; else, unchecked, the
// application-data folder's (or "./resources" when that folder is unknown). resources_dir
// (platform/process_paths.h) asks it with the running executable's places.
std::filesystem::path resources_dir_among(const std::optional<std::filesystem::path>& executable,
                                          const std::filesystem::path& install_data_dir,
                                          const std::optional<std::filesystem::path>& app_data_dir);
