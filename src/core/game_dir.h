// The folder rules the rest of the launcher uses: the default and effective game folders and the
// "resources" folder. They are decided anew at every call and never fail.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/app.h"
#include "core/profile.h"
#include "core/result.h"

// The profile's preferred root + "game" when anything exists at that root; otherwise the
// application-data base folder (the parent of the launcher's own data folder) + "Velmoran Launcher"
// + "game", made absolute against the working folder when the base is relative. Ends the process
// with "data dir" when the base folder cannot be resolved.
std::filesystem::path default_game_dir(const App& app);

// The trimmed `gameDir` when it is not blank; otherwise, and when there is no state yet or the store
// lock is poisoned, default_game_dir. Takes the store lock itself: the caller must not hold it.
std::filesystem::path effective_game_dir(const App& app);

// The game folder a Play or a skin change uses: effective_game_dir, but the default folder is refused
// when it, or the "Velmoran Launcher" folder that holds it, belongs to another user, who could have
// put a Java runtime of theirs there to run as the player with the session in its environment (the
// data folder of another user is refused alike). A folder the player picked is the player's choice and
// is taken as it is. The refusal is game_folder_refused's text.
Result<std::filesystem::path> usable_game_dir(const App& app);
// "папка игры принадлежит другому пользователю: <folder>"
std::string game_folder_refused(const std::filesystem::path& folder);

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
