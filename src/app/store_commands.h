// "store_get" and the window commands: the bodies that are only a few steps.
#pragma once

#include "core/app.h"
#include "core/json.h"
#include "core/result.h"

class Host;

Result<Json> store_get(AppState& state);
// "store_set_settings" (core/store_file.h); a background the page picks is the player's pick, so one
// held since the web process ended is shown again (web_view_verdicts.h).
Result<Json> store_set_settings_picked(const AppHandle& app, AppState& state, const Json& patch);

Result<Json> win_minimize(Host& window);
Result<Json> win_maximize(Host& window);
Result<Json> win_close(Host& window);
Result<Json> win_is_maximized(Host& window);
