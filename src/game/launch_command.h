// "game_launch": checks, copies what the launch needs and starts the launch thread.
#pragma once

#include "core/app.h"
#include "core/json.h"
#include "core/result.h"

Result<Json> game_launch(const AppHandle& app, AppState& state);
