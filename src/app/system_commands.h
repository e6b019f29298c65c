// Game-folder and system commands ("app_…").
#pragma once

#include <string>

#include "core/app.h"
#include "core/json.h"
#include "core/result.h"

// Declares the page's game-folder and system commands, each answering with a Result<Json>:
// version, Java and folder pickers, opening web links or the game folder, free disk in GiB,
// installed memory, copying a game folder, and the last server; those taking AppState save through
// the store.
Result<Json> app_version();
Result<Json> app_pick_java(const AppHandle& app);
Result<Json> app_open_external(const AppHandle& app, const std::string& url);
Result<Json> app_open_game_dir(const AppHandle& app);
Result<Json> app_pick_game_dir(const AppHandle& app, AppState& state);
Result<Json> app_reset_game_dir(const AppHandle& app, AppState& state);
Result<Json> app_get_game_dir(const AppHandle& app);
Result<Json> app_get_disk_free(const std::string& path);
Result<Json> app_get_system_memory();
Result<Json> app_migrate_game_dir(const AppHandle& app, const std::string& src, const std::string& dst);
Result<Json> app_set_last_server(const AppHandle& app, AppState& state, const std::string& id);
