// "game_launch": checks, copies what the launch needs and starts the launch thread.
#pragma once

#include "core/app.h"
#include "core/json.h"
#include "core/result.h"
#include "game/launch_steps.h"

inline constexpr const char* kGameAlreadyRunning = "Игра уже запущена";
inline constexpr const char* kSignInFirst = "Сначала войдите в аккаунт Velmoran.";

// Answers {"ok":true} as soon as the launch thread runs, or {"ok":false,"error":…} when it refuses.
Result<Json> game_launch(const AppHandle& app, AppState& state);

// The same with the stages given (tests).
Result<Json> game_launch_with(const AppHandle& app, AppState& state, LaunchSteps steps);
