#include "game/game_process.h"

#include "game/step_not_built.h"

Status spawn_game(const LaunchCommand&, const AuthState&, const AppHandle&) { return step_not_built("Запуск игры"); }
