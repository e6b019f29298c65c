// The launcher's self-update: "update_check" and "update_install".
#pragma once

#include "core/app.h"
#include "core/json.h"
#include "core/result.h"

Result<Json> update_check();
Result<Json> update_install(const AppHandle& app);
