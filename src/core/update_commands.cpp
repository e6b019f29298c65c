/*
 * Exposes update checking and installing as commands; a failed check passes its error on, and a
 * successful one is returned as JSON.
 */
#include "core/update_commands.h"

#include "core/update_check.h"
#include "core/update_install.h"

Result<Json> update_check() {
    auto check = check_update();
    if (!check) return fail(check.error());
    return record_to_json(*check);
}

Result<Json> update_install(const AppHandle& app) { return install_update(*app->host, system_update_platform()); }
