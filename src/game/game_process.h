// spawn_game: starts the game and the four threads that watch it.
//
//   priority  lowers the game's priority for its first 35 s, where it can be given back afterwards;
//   stdout, stderr  read the game's output into LogTail and send each line as "game:log";
//   exit      waits for the end, lets the game folder's lock go, clears the game-running flag and
//             sends "game:state" "idle", "game:exit" and, for a non-zero code, 300 ms later
//             "game:error" with the crash text.
//
// The threads share what they use by ownership (the application handle, LogTail, the watch state);
// none is ever joined.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/app.h"
#include "core/records.h"
#include "core/result.h"
#include "game/command_line.h"
#include "game/log_tail.h"
#include "platform/game_child.h"

// Fails with the system's text when the process cannot be created.
Status spawn_game(const LaunchCommand& command, const AuthState& session, const AppHandle& app);

// ---- the parts, for tests

// The session's argument file, removed by whichever comes first: the game's first output, its end,
// the end of its start-up window, or the last owner letting go.
class SessionFileGuard {
public:
    explicit SessionFileGuard(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}
    ~SessionFileGuard() { remove(); }
    SessionFileGuard(const SessionFileGuard&) = delete;
    SessionFileGuard& operator=(const SessionFileGuard&) = delete;
    void remove();

private:
    std::once_flag once_;
    std::optional<std::filesystem::path> file_;
};

// What the four threads of one game share.
struct GameWatch {
    pid_t pid = -1;
    ChildReaping reaping;           // the pid is acted on only under its mutex, and never once reaped
    std::condition_variable ended;  // signalled under reaping.mutex when the game is reaped
    SessionFileGuard session_file;

    GameWatch(pid_t pid, std::optional<std::filesystem::path> file) : pid(pid), session_file(std::move(file)) {}
};

// The system calls of the priority thread, replaceable by tests.
struct PriorityOps {
    std::function<int()> current_nice;
    std::function<bool(int nice)> may_restore;
    std::function<void(pid_t, int nice)> set_nice;
    // Waits on the watch until the game is reaped or the time is up (the lock is held on return).
    std::function<void(std::unique_lock<std::mutex>&, GameWatch&, std::chrono::milliseconds)> wait;
};
PriorityOps system_priority_ops();

inline constexpr std::chrono::seconds kStartupWindow{35};
inline constexpr int kStartupNiceIncrement = 10;
inline constexpr std::chrono::milliseconds kCrashReportDelay{300};

void lower_game_priority(std::shared_ptr<GameWatch> watch, PriorityOps ops);
void read_game_output(UniqueFd pipe, AppHandle app, std::shared_ptr<LogTail> tail, std::shared_ptr<GameWatch> watch);
void wait_game_exit(AppHandle app, std::shared_ptr<LogTail> tail, std::shared_ptr<GameWatch> watch);

// spawn_game with the priority thread's calls given.
Status spawn_game_with(const LaunchCommand& command, const AuthState& session, const AppHandle& app,
                       PriorityOps priority);
