#include "game/game_process.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "core/fatal.h"
#include "game/game_events.h"
#include "game/launch_command.h"
#include "game/output_lines.h"
#include "platform/priority.h"

namespace {

constexpr std::size_t kReadBuffer = 8192;

}  // namespace

void SessionFileGuard::remove() {
    std::call_once(once_, [this] {
        if (!file_) return;
        std::error_code ec;
        std::filesystem::remove(*file_, ec);
    });
}

PriorityOps system_priority_ops() {
    return PriorityOps{
        .current_nice = current_nice,
        .may_restore = may_restore_nice,
        .set_nice = set_process_nice,
        .wait = [](std::unique_lock<std::mutex>& lock, GameWatch& watch, std::chrono::milliseconds time) {
            watch.ended.wait_for(lock, time, [&] { return watch.reaping.reaped; });
        },
    };
}

void lower_game_priority(std::shared_ptr<GameWatch> watch, PriorityOps ops) {
    const int normal = ops.current_nice();
    // A game left at low priority for its whole life is worse than one never lowered: lower only
    // what can be given back.
    const bool lower = ops.may_restore(normal);
    std::unique_lock lock(watch->reaping.mutex);
    if (lower && !watch->reaping.reaped) ops.set_nice(watch->pid, normal + kStartupNiceIncrement);
    ops.wait(lock, *watch, kStartupWindow);
    if (lower && !watch->reaping.reaped) ops.set_nice(watch->pid, normal);
    lock.unlock();
    // The Java launcher read its argument file long before now.
    watch->session_file.remove();
}

void read_game_output(UniqueFd pipe, AppHandle app, std::shared_ptr<LogTail> tail, std::shared_ptr<GameWatch> watch) {
    OutputLines lines([&](std::string line) {
        tail->add(line);
        emit_game_event(*app, "game:log", line);
    });
    char buffer[kReadBuffer];
    for (;;) {
        const ssize_t n = ::read(pipe.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Output means the JVM runs: its launcher has read the session file.
        watch->session_file.remove();
        lines.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    lines.finish();
}

void wait_game_exit(AppHandle app, std::shared_ptr<LogTail> tail, std::shared_ptr<GameWatch> watch) {
    std::optional<int> code;
    const auto ended = wait_child_ended(watch->pid);
    {
        std::lock_guard g(watch->reaping.mutex);
        if (ended) {
            if (auto reaped = reap_child(watch->pid)) code = *reaped;
        }
        // Whatever became of the wait, the pid is no longer ours to act on.
        watch->reaping.reaped = true;
        watch->ended.notify_all();
    }
    watch->session_file.remove();

    if (auto state = app->state()) {
        // The game folder is free again before the flag says so (see AppState::play_folder_lock).
        state->play_folder_lock.lock()->reset();
        *state->game_running.lock() = false;
    }
    emit_game_event(*app, "game:state", "idle");
    emit_game_event(*app, "game:exit", code ? Json(*code) : Json(nullptr));
    if (!code || *code == 0) return;

    // The readers go on storing the last lines meanwhile.
    std::this_thread::sleep_for(kCrashReportDelay);
    emit_game_event(*app, "game:error", crash_text(*code, tail->lines()));
}

Status spawn_game(const LaunchCommand& command, const AuthState& session, const AppHandle& app) {
    return spawn_game_with(command, session, app, system_priority_ops());
}

Status spawn_game_with(const LaunchCommand& command, const AuthState& session, const AppHandle& app,
                       PriorityOps priority) {
    // The game keeps the game folder's lock for its whole life: a launcher killed, crashed or ended
    // by an update leaves the folder taken until the game ends, so no Play installs under it.
    std::shared_ptr<FolderLock> folder_lock;
    if (auto state = app->state()) folder_lock = current_play_lock(*state);
    auto child = start_game_child(GameChildSpec{
        .argv = command.args,
        .work_dir = command.work_dir,
        .env = {{"VELMORAN_AUTH_TOKEN", session.token},
                {"VELMORAN_AUTH_NICK", session.nick},
                {"VELMORAN_AUTH_UUID", session.uuid}},
        .held_fd = folder_lock ? folder_lock->fd() : -1,
    });
    if (!child) {
        if (command.session_file) {
            std::error_code ec;
            std::filesystem::remove(*command.session_file, ec);
        }
        return fail(std::move(child.error()));
    }

    auto watch = std::make_shared<GameWatch>(child->pid, command.session_file);
    auto tail = std::make_shared<LogTail>();
    try {
        std::thread(lower_game_priority, watch, std::move(priority)).detach();
        std::thread(read_game_output, std::move(child->out), app, tail, watch).detach();
        std::thread(read_game_output, std::move(child->err), app, tail, watch).detach();
        std::thread(wait_game_exit, app, tail, watch).detach();
    } catch (const std::system_error&) {
        fatal("cannot start the game's threads");
    }
    return {};
}
