// Workshop commands. Their bodies arrive with the workshop module; until then each answers that it
// is not available yet.
#include "personal/personal_commands.h"

#include "core/not_available.h"

Result<Json> workshop_list(const AppHandle&) { return not_available_yet("workshop_list"); }
Result<Json> workshop_publish(const AppHandle&, AppState&, WorkshopItem) { return not_available_yet("workshop_publish"); }
Result<Json> workshop_install(const AppHandle&, AppState&, const std::string&) { return not_available_yet("workshop_install"); }
Result<Json> workshop_uninstall(const AppHandle&, AppState&, const std::string&) { return not_available_yet("workshop_uninstall"); }
Result<Json> workshop_like(const AppHandle&, const std::string&) { return not_available_yet("workshop_like"); }
