// Bodies of these commands arrive with their own module; until then each answers that it is not
// available yet.
#include "personal/personal_commands.h"

#include "core/not_available.h"

// Each command here leaves its arguments unnamed and unread and returns what not_available_yet
// gives for the command's own name, which is spelled exactly as the header declares it, so a reply
// can be matched to the command the page called.
Result<Json> skin_get(const AppHandle&, AppState&) { return not_available_yet("skin_get"); }
Result<Json> skin_set(const AppHandle&, AppState&, SkinPayloadIn) { return not_available_yet("skin_set"); }
Result<Json> skin_set_model(const AppHandle&, AppState&, const std::string&) { return not_available_yet("skin_set_model"); }
Result<Json> skin_reset(const AppHandle&, AppState&) { return not_available_yet("skin_reset"); }
Result<Json> backgrounds_list(const AppHandle&) { return not_available_yet("backgrounds_list"); }
Result<Json> backgrounds_add(const AppHandle&) { return not_available_yet("backgrounds_add"); }
Result<Json> backgrounds_remove(const AppHandle&, const std::string&) { return not_available_yet("backgrounds_remove"); }
Result<Json> background_get_data_url(const AppHandle&, const std::string&) { return not_available_yet("background_get_data_url"); }
// theme_get is the only command given just the store and no handle; its reply is built the same
// way as the others.
Result<Json> theme_get(AppState&) { return not_available_yet("theme_get"); }
Result<Json> theme_set(const AppHandle&, AppState&, UserTheme) { return not_available_yet("theme_set"); }
Result<Json> theme_reset(const AppHandle&, AppState&) { return not_available_yet("theme_reset"); }
Result<Json> theme_import(const AppHandle&, AppState&) { return not_available_yet("theme_import"); }
Result<Json> theme_export(const AppHandle&, AppState&) { return not_available_yet("theme_export"); }
Result<Json> workshop_list(const AppHandle&) { return not_available_yet("workshop_list"); }
// The WorkshopItem is taken by value and, being unnamed, is dropped when the call returns; nothing
// of it reaches the store.
Result<Json> workshop_publish(const AppHandle&, AppState&, WorkshopItem) { return not_available_yet("workshop_publish"); }
Result<Json> workshop_install(const AppHandle&, AppState&, const std::string&) { return not_available_yet("workshop_install"); }
Result<Json> workshop_uninstall(const AppHandle&, AppState&, const std::string&) { return not_available_yet("workshop_uninstall"); }
Result<Json> workshop_like(const AppHandle&, const std::string&) { return not_available_yet("workshop_like"); }

// The start-up services do nothing until the personalisation module lands.
void ensure_builtin_assets(const App&) {}
// The handle comes by value, as the declaration says this runs on its own thread with its own
// copy; here that copy is simply destroyed on return.
void sync_background_manifest(AppHandle) {}
// Returns at once, so after a sign-in no skin is fetched and the store lock the declaration says
// it takes is never taken.
void fetch_site_skin(const AppHandle&, AppState&, std::string, std::string) {}
