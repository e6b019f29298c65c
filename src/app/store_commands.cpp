#include "app/store_commands.h"

#include "core/records_json.h"
#include "core/host.h"
#include "core/store_file.h"
#include "personal/background_list.h"
#include "personal/web_view_verdicts.h"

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

Result<Json> store_set_settings_picked(const AppHandle& app, AppState& state, const Json& patch) {
    auto settings = store_set_settings(app, state, patch);
    if (settings && patch.is_object() && patch.contains("backgroundId") && patch["backgroundId"].is_string())
        if (auto file = background_file_of_id(*app, patch["backgroundId"].get<std::string>()))
            (void)release_held_file(*app, *file);
    return settings;
}
