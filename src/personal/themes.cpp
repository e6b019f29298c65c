// Theme commands. Their bodies arrive with the theme module; until then each answers that it is not
// available yet.
#include "personal/personal_commands.h"

#include "core/not_available.h"

Result<Json> theme_get(AppState&) { return not_available_yet("theme_get"); }
Result<Json> theme_set(const AppHandle&, AppState&, UserTheme) { return not_available_yet("theme_set"); }
Result<Json> theme_reset(const AppHandle&, AppState&) { return not_available_yet("theme_reset"); }
Result<Json> theme_import(const AppHandle&, AppState&) { return not_available_yet("theme_import"); }
Result<Json> theme_export(const AppHandle&, AppState&) { return not_available_yet("theme_export"); }
