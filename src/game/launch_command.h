// "game_launch": checks, copies what the launch needs and starts the launch thread.
#pragma once

#include "core/app.h"
#include "core/json.h"
#include "core/result.h"
#include "game/launch_steps.h"
#include "platform/folder_lock.h"

inline constexpr const char* kGameAlreadyRunning = "Игра уже запущена";
inline constexpr const char* kSignInFirst = "Сначала войдите в аккаунт Velmoran.";

// Answers {"ok":true} as soon as the launch thread runs, or {"ok":false,"error":…} when it refuses.
Result<Json> game_launch(const AppHandle& app, AppState& state);

// The same with the stages given (tests).
Result<Json> game_launch_with(const AppHandle& app, AppState& state, LaunchSteps steps);

// The game-folder lock that this process's Play holds (game_launch stores a FolderLock in
// AppState::play_folder_lock), or none. The game is handed its descriptor, so the folder stays taken
// while the game runs even when this launcher is gone.
std::shared_ptr<FolderLock> current_play_lock(AppState& state);
