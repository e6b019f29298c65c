// spawn_game: starts the game and the threads that watch it.
#pragma once

#include "core/app.h"
#include "core/records.h"
#include "core/result.h"
#include "game/command_line.h"

// Fails with the system's text when the process cannot be created.
Status spawn_game(const LaunchCommand& command, const AuthState& session, const AppHandle& app);
