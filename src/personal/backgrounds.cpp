// Background commands and the start-up services that keep the backgrounds folder. Their bodies arrive
// with the background module; until then each command answers that it is not available yet.
#include "personal/personal_commands.h"

#include "core/not_available.h"
#include "personal/background_list.h"

Result<Json> backgrounds_list(const AppHandle&) { return not_available_yet("backgrounds_list"); }
Result<Json> backgrounds_add(const AppHandle&) { return not_available_yet("backgrounds_add"); }
Result<Json> backgrounds_remove(const AppHandle&, const std::string&) { return not_available_yet("backgrounds_remove"); }
Result<Json> background_get_data_url(const AppHandle&, const std::string&) { return not_available_yet("background_get_data_url"); }

void sync_background_manifest(AppHandle) {}

std::vector<BackgroundEntry> list_backgrounds(const App&) { return {}; }
