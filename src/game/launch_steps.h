// LaunchSteps: the stages the launch pipeline runs, in order, as replaceable functions. The product
// runs launch_steps(); tests swap single stages for fakes.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "core/app.h"
#include "core/json.h"
#include "core/records.h"
#include "core/result.h"
#include "game/command_line.h"
#include "game/version_paths.h"

// POST of a JSON body to <base>/api/<path>; the parsed reply whatever its status, or an error text.
using PostJson = std::function<Result<Json>(const std::string& base, const std::string& path, const std::string& body)>;

struct LaunchSteps {
    PostJson post_json;
    // The Java program, or an error text.
    std::function<Result<std::filesystem::path>(const AppHandle&, const std::filesystem::path& game_dir)> ensure_java;
    std::function<Status(const AppHandle&, const std::filesystem::path& game_dir, const std::string& version)>
        ensure_client;
    // The loader's version id, or an error text.
    std::function<Result<std::string>(const AppHandle&, const std::filesystem::path& game_dir,
                                      const std::filesystem::path& java)>
        ensure_neoforge;
    std::function<Result<LaunchCommand>(const VersionPaths& loader, const std::filesystem::path& java,
                                        const Settings& settings, const AuthState& session)>
        prepare_launch;
    std::function<Status(const LaunchCommand&, const AuthState& session, const AppHandle&)> spawn_game;
    // The pipeline's fixed pauses between stages.
    std::function<void(std::chrono::milliseconds)> pause;
};

LaunchSteps launch_steps();
