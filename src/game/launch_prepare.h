// prepare_launch: the instance folder and the game's command line for the loader version.
#pragma once

#include <filesystem>

#include "core/records.h"
#include "core/result.h"
#include "game/command_line.h"
#include "game/version_paths.h"

Result<LaunchCommand> prepare_launch(const VersionPaths& loader, const std::filesystem::path& java,
                                     const Settings& settings, const AuthState& session);
