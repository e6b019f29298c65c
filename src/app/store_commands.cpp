#include "app/store_commands.h"

#include "core/records_json.h"
#include "core/host.h"

Result<Json> store_get(AppState& state) {
    StoreShape copy = *state.store.lock();
    // The reply carries the session with its token: the page is inside the launcher's trust boundary
    // and reads the session from here at start.
    return record_to_json(copy);
}

Result<Json> win_minimize(Host& window) {
    window.window_minimize();
    return nullptr;
}

Result<Json> win_maximize(Host& window) {
    if (window.window_is_maximized().value_or(false))
        window.window_unmaximize();
    else
        window.window_maximize();
    return nullptr;
}

Result<Json> win_close(Host& window) {
    // The shell runs the close check; a refused close simply leaves the window open.
    window.window_request_close();
    return nullptr;
}

Result<Json> win_is_maximized(Host& window) { return window.window_is_maximized().value_or(false); }
