#include "game/launch_command.h"

#include <system_error>
#include <thread>

#include "core/game_dir.h"
#include "core/records_json.h"
#include "game/launch_pipeline.h"

Result<Json> game_launch(const AppHandle& app, AppState& state) { return game_launch_with(app, state, launch_steps()); }

std::shared_ptr<FolderLock> current_play_lock(AppState& state) {
    // Nothing but game_launch_with below stores into it.
    return std::static_pointer_cast<FolderLock>(*state.play_folder_lock.lock());
}

namespace {

// The busy flag claimed by this call: given back on every refusal, kept once the thread has it.
class BusyClaim {
public:
    explicit BusyClaim(AppState& state) : state_(state) {}
    BusyClaim(const BusyClaim&) = delete;
    BusyClaim& operator=(const BusyClaim&) = delete;
    ~BusyClaim() {
        if (held_) *state_.launch_busy.lock() = false;
    }
    // Reads and sets the flag in one locked step: of two calls at once, one claims it.
    bool claim() {
        auto busy = state_.launch_busy.lock();
        if (*busy) return false;
        *busy = true;
        held_ = true;
        return true;
    }
    void keep() { held_ = false; }

private:
    AppState& state_;
    bool held_ = false;
};

}  // namespace

Result<Json> game_launch_with(const AppHandle& app, AppState& state, LaunchSteps steps) {
    // The flags before the session: with a game running nobody needs to be signed in to be told so.
    if (*state.game_running.lock()) return launch_refused(kGameAlreadyRunning);
    BusyClaim busy(state);
    if (!busy.claim()) return launch_refused(kGameAlreadyRunning);
    // Asked again under the claim: a launch that ended meanwhile set the running flag before it let
    // the busy one go.
    if (*state.game_running.lock()) return launch_refused(kGameAlreadyRunning);

    Settings settings = clone_settings(state.store.lock()->settings);
    std::string token;
    {
        auto store = state.store.lock();
        if (!store->auth) return launch_refused(kSignInFirst);
        token = store->auth->token;
    }
    auto usable = usable_game_dir(*app);  // takes the store lock itself
    if (!usable) return launch_refused(std::move(usable.error()));
    std::filesystem::path game_dir = std::move(*usable);
    std::string version = state.store.lock()->lastVersion;
    std::string auth_url = settings.authUrl;

    // Another launcher process may be installing into this folder or running its game from it.
    std::error_code ec;
    std::filesystem::create_directories(game_dir, ec);
    if (ec) return launch_refused(game_dir.string() + ": " + ec.message());
    auto folder_lock = try_lock_folder(game_dir);
    if (!folder_lock) return launch_refused(std::move(folder_lock.error()));
    if (!*folder_lock) return launch_refused(kGameAlreadyRunning);
    *state.play_folder_lock.lock() = std::make_shared<FolderLock>(std::move(**folder_lock));

    LaunchJob job{app, std::move(token), std::move(auth_url), std::move(game_dir), std::move(version),
                  std::move(settings)};
    try {
        std::thread(run_launch_thread, std::move(job), std::move(steps)).detach();
    } catch (const std::system_error& e) {
        state.play_folder_lock.lock()->reset();
        return launch_refused(e.what());
    }
    busy.keep();
    return launch_accepted();
}
