// Bodies of these commands arrive with their own module; until then each answers that it is not
// available yet.
#include "net/account_commands.h"

#include "core/not_available.h"

Result<Json> auth_login(const AppHandle&, AppState&, const std::string&, const std::string&) { return not_available_yet("auth_login"); }
Result<Json> auth_register(const AppHandle&, AppState&, const std::string&, const std::string&) { return not_available_yet("auth_register"); }
Result<Json> auth_restore(const AppHandle&, AppState&) { return not_available_yet("auth_restore"); }
Result<Json> auth_logout(const AppHandle&, AppState&) { return not_available_yet("auth_logout"); }
