// The account commands: register, log in, restore the session, log out.
#pragma once

#include <functional>
#include <string>

#include "core/app.h"
#include "core/json.h"
#include "core/result.h"

// What follows a stored session (the application layer fetches the account's site skin): called with
// the store lock released, on the command's thread, with the account server and the session's nick.
using AfterSignIn = std::function<void(const AppHandle& app, AppState& state, std::string auth_url, std::string nick)>;

Result<Json> auth_login(const AppHandle& app, AppState& state, const std::string& nick, const std::string& password,
                        const AfterSignIn& after_sign_in = {});
Result<Json> auth_register(const AppHandle& app, AppState& state, const std::string& nick,
                           const std::string& password, const AfterSignIn& after_sign_in = {});
Result<Json> auth_restore(const AppHandle& app, AppState& state, const AfterSignIn& after_sign_in = {});
Result<Json> auth_logout(const AppHandle& app, AppState& state);
