// "store_get" and the window commands: the bodies that are only a few steps.
#pragma once

#include "core/app.h"
#include "core/json.h"
#include "core/result.h"

class Host;

Result<Json> store_get(AppState& state);

Result<Json> win_minimize(Host& window);
Result<Json> win_maximize(Host& window);
Result<Json> win_close(Host& window);
Result<Json> win_is_maximized(Host& window);
