/*
 * Hands the page's update commands to check_update and install_update, returning a check as its
 * JSON record.
 */
#include "app/update_commands.h"

#include "app/update_check.h"
#include "app/update_install.h"

Result<Json> update_check() {
    auto check = check_update();
    if (!check) return fail(check.error());
    return record_to_json(*check);
}

Result<Json> update_install(const AppHandle& app) { return install_update(*app->host, system_update_platform()); }
