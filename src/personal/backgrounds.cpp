// The background commands: the list, adding the player's own picture or video, removing one, and a
// file as a data URL for the page.
#include "personal/personal_commands.h"

#include "core/not_available.h"
#include "personal/background_list.h"

Result<Json> backgrounds_list(const AppHandle& app) { return write_background_list(list_backgrounds(*app)); }

Result<Json> backgrounds_add(const AppHandle&) { return not_available_yet("backgrounds_add"); }
Result<Json> backgrounds_remove(const AppHandle&, const std::string&) { return not_available_yet("backgrounds_remove"); }
Result<Json> background_get_data_url(const AppHandle&, const std::string&) { return not_available_yet("background_get_data_url"); }

void sync_background_manifest(AppHandle) {}
