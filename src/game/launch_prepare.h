// prepare_launch: the instance folder and the game's command line for the loader version.
//
// The instance (<game>/instances/<loader id>) is the game's working folder: its mods are a mirror of
// the game's valid mod files, its configs, KubeJS scripts and skin folders are copied in, the language
// is set to Russian, the loader's early window is switched off, and a fresh native-library folder is
// made in the launcher's private folder. The session's properties go into a private argument file, and
// the JVM's crash logs, which would repeat them, into the private folder.
#pragma once

#include <filesystem>

#include "core/records.h"
#include "core/result.h"
#include "game/command_line.h"
#include "game/mods_mirror.h"
#include "game/version_paths.h"
#include "core/profile.h"

Result<LaunchCommand> prepare_launch(const VersionPaths& loader, const std::filesystem::path& java,
                                     const Settings& settings, const AuthState& session);

// What prepare_launch takes from the system; tests give their own.
struct PrepareContext {
    std::filesystem::path private_dir;  // checked private folder: natives, the session file, crash logs
    ModNameTest valid_mod_name;
    const PlatformProfile& profile = host_profile();
};

Result<LaunchCommand> prepare_launch_with(const PrepareContext& context, const VersionPaths& loader,
                                          const std::filesystem::path& java, const Settings& settings,
                                          const AuthState& session);
