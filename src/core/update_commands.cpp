// Bodies of these commands arrive with their own module; until then each answers that it is not
// available yet.
#include "core/update_commands.h"

#include "core/not_available.h"

Result<Json> update_check() { return not_available_yet("update_check"); }
Result<Json> update_install(const AppHandle&) { return not_available_yet("update_install"); }
