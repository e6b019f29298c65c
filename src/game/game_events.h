// The game's events to the page ("game:state", "game:error", …). A page that cannot take an event
// must not stop a launch, so failures to emit are ignored.
#pragma once

#include <string_view>

#include "core/app.h"
#include "core/json.h"

void emit_game_event(const App& app, std::string_view event, const Json& payload);
