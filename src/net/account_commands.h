// The account commands: register, log in, restore the session, log out.
#pragma once

#include <string>

#include "core/app.h"
#include "core/json.h"
#include "core/result.h"

Result<Json> auth_login(const AppHandle& app, AppState& state, const std::string& nick, const std::string& password);
Result<Json> auth_register(const AppHandle& app, AppState& state, const std::string& nick,
                           const std::string& password);
Result<Json> auth_restore(const AppHandle& app, AppState& state);
Result<Json> auth_logout(const AppHandle& app, AppState& state);
