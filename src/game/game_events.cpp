/*
 * Passes the payload to the host as compact JSON text; without a host, the event is dropped.
 */
#include "game/game_events.h"

#include "core/host.h"

void emit_game_event(const App& app, std::string_view event, const Json& payload) {
    if (!app.host) return;
    try {
        app.host->emit(event, dump_compact(payload));
    } catch (...) {
    }
}
