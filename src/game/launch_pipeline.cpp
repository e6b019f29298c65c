#include "game/launch_pipeline.h"

#include <exception>
#include <system_error>
#include <thread>

#include "core/game_folders.h"
#include "game/game_events.h"
#include "game/java_runtime.h"
#include "game/launch_session.h"
#include "game/mod_sync.h"
#include "game/neoforge_install.h"
#include "net/file_digests.h"
#include "net/progress.h"

using namespace std::chrono_literals;

namespace {

// The pipeline's own stages count the five major steps.
constexpr std::uint64_t kMajorSteps = 5;
constexpr auto kStagePause = 200ms;
constexpr auto kStartPause = 300ms;

void stage(const App& app, const char* text, std::uint64_t done) { emit_progress(app, text, done, kMajorSteps, 0); }

void set_flag(const App& app, Guarded<bool> AppState::*flag, bool value) {
    if (auto state = app.state()) *(state.get()->*flag).lock() = value;
}

}  // namespace

Status launch_pipeline(const LaunchJob& job, const LaunchSteps& steps) {
    const App& app = *job.app;

    // Before anything is written: no link among the folders a Play writes into, and none of a killed
    // run's temporary files in them (a partial loader bundle at the top can be hundreds of MB).
    if (auto claimed = claim_game_folders(job.game_dir); !claimed) return claimed;

    // The mod check and the instance mirror read every mod file whole. Those digests are read on other
    // threads from the start, while the session, Java and the client are checked, and remembered for
    // both (with each file's identity, so a file changed since is read again). A launch that fails
    // early stops them. Without a thread the checks read the files themselves.
    std::jthread read_ahead;
    try {
        read_ahead = std::jthread([game_dir = job.game_dir](std::stop_token stop) {
            try {
                prefetch_file_sha256(mod_files_to_hash(game_dir, kLoaderId), stop);
            } catch (...) {
                // Only a head start is lost.
            }
        });
    } catch (const std::system_error&) {
    }

    auto session = open_launch_session(steps.post_json, job.auth_url, job.token);
    if (!session) return fail(std::move(session.error()));

    stage(app, "Проверка Java", 0);
    auto java = steps.ensure_java(job.app, job.game_dir);
    if (!java) return fail(std::move(java.error()));

    stage(app, "Java готова", 1);
    steps.pause(kStagePause);
    stage(app, "Проверка клиента", 1);
    if (auto client = steps.ensure_client(job.app, job.game_dir, job.version); !client) return client;

    stage(app, "Клиент готов", 2);
    steps.pause(kStagePause);
    stage(app, "Проверка NeoForge", 2);
    if (read_ahead.joinable()) read_ahead.join();
    auto loader = steps.ensure_neoforge(job.app, job.game_dir, *java);
    if (!loader) return fail(std::move(loader.error()));

    stage(app, "NeoForge готов", 3);
    steps.pause(kStagePause);
    const VersionPaths paths = version_paths(job.game_dir, *loader, app.profile);
    stage(app, "Подготовка запуска", 3);
    auto command = steps.prepare_launch(paths, *java, job.settings, *session);
    if (!command) return fail(std::move(command.error()));

    stage(app, "Запуск игры", 4);
    steps.pause(kStartPause);
    set_flag(app, &AppState::game_running, true);
    emit_game_event(app, "game:state", "running");
    emit_progress_event(app, GameProgress{"done", std::nullopt, 1, 1, 0});

    // A runtime the system refuses to start is installed again here, once, and the game started again.
    return start_with_runtime(job.app, job.game_dir, *java,
                              [&] { return steps.spawn_game(*command, *session, job.app); });
}

void run_launch_thread(LaunchJob job, LaunchSteps steps) {
    std::string error;
    try {
        auto done = launch_pipeline(job, steps);
        if (done) {
            // The game's own threads take over from here.
            set_flag(*job.app, &AppState::launch_busy, false);
            return;
        }
        error = std::move(done.error());
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "launch failed";
    }
    const App& app = *job.app;
    // The folder first: the flags below let a new Play in, which takes the folder again.
    if (auto state = app.state()) state->play_folder_lock.lock()->reset();
    set_flag(app, &AppState::game_running, false);
    // Cleared before the page hears of the failure, so a Play pressed at once is not refused.
    set_flag(app, &AppState::launch_busy, false);
    emit_game_event(app, "game:state", "idle");
    emit_game_event(app, "game:error", error);
}
