// Bodies of these commands arrive with their own module; until then each answers that it is not
// available yet.
#include "core/system_commands.h"

#include "core/not_available.h"

// The text given to not_available_yet is each function's own name, so the reply names the command
// the caller tried; a new command added here should keep that match.
Result<Json> app_version() { return not_available_yet("app_version"); }
Result<Json> app_pick_java(const AppHandle&) { return not_available_yet("app_pick_java"); }
Result<Json> app_open_external(const AppHandle&, const std::string&) { return not_available_yet("app_open_external"); }
Result<Json> app_open_game_dir(const AppHandle&) { return not_available_yet("app_open_game_dir"); }
// The state is not passed on, so nothing in the store changes and nothing is saved.
Result<Json> app_pick_game_dir(const AppHandle&, AppState&) { return not_available_yet("app_pick_game_dir"); }
Result<Json> app_reset_game_dir(const AppHandle&, AppState&) { return not_available_yet("app_reset_game_dir"); }
Result<Json> app_get_game_dir(const AppHandle&) { return not_available_yet("app_get_game_dir"); }
// The path is ignored whatever it holds, empty included; no disk is looked at.
Result<Json> app_get_disk_free(const std::string&) { return not_available_yet("app_get_disk_free"); }
Result<Json> app_get_system_memory() { return not_available_yet("app_get_system_memory"); }
// Both texts are ignored, so no folder is read or moved.
Result<Json> app_migrate_game_dir(const AppHandle&, const std::string&, const std::string&) { return not_available_yet("app_migrate_game_dir"); }
Result<Json> app_set_last_server(const AppHandle&, AppState&, const std::string&) { return not_available_yet("app_set_last_server"); }
