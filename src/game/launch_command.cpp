#include "game/launch_command.h"

#include <system_error>
#include <thread>

#include "core/game_dir.h"
#include "core/records_json.h"
#include "game/launch_pipeline.h"

Result<Json> game_launch(const AppHandle& app, AppState& state) { return game_launch_with(app, state, launch_steps()); }

Result<Json> game_launch_with(const AppHandle& app, AppState& state, LaunchSteps steps) {
    // The flags before the session: with a game running nobody needs to be signed in to be told so.
    if (*state.game_running.lock()) return launch_refused(kGameAlreadyRunning);
    if (*state.launch_busy.lock()) return launch_refused(kGameAlreadyRunning);

    Settings settings = clone_settings(state.store.lock()->settings);
    std::string token;
    {
        auto store = state.store.lock();
        if (!store->auth) return launch_refused(kSignInFirst);
        token = store->auth->token;
    }
    std::filesystem::path game_dir = effective_game_dir(*app);  // takes the store lock itself
    std::string version = state.store.lock()->lastVersion;
    std::string auth_url = settings.authUrl;

    LaunchJob job{app, std::move(token), std::move(auth_url), std::move(game_dir), std::move(version),
                  std::move(settings)};
    *state.launch_busy.lock() = true;
    try {
        std::thread(run_launch_thread, std::move(job), std::move(steps)).detach();
    } catch (const std::system_error& e) {
        *state.launch_busy.lock() = false;
        return launch_refused(e.what());
    }
    return launch_accepted();
}
