// Skin commands. Their bodies arrive with the skin module; until then each answers that it is not
// available yet.
#include "personal/personal_commands.h"

#include "core/not_available.h"

Result<Json> skin_get(const AppHandle&, AppState&) { return not_available_yet("skin_get"); }
Result<Json> skin_set(const AppHandle&, AppState&, SkinPayloadIn) { return not_available_yet("skin_set"); }
Result<Json> skin_set_model(const AppHandle&, AppState&, const std::string&) { return not_available_yet("skin_set_model"); }
Result<Json> skin_reset(const AppHandle&, AppState&) { return not_available_yet("skin_reset"); }

void fetch_site_skin(const AppHandle&, AppState&, std::string, std::string) {}
