// Bodies of these commands arrive with their own module; until then each answers that it is not
// available yet.
#include "game/launch_command.h"

#include "core/not_available.h"

Result<Json> game_launch(const AppHandle&, AppState&) { return not_available_yet("game_launch"); }
