// The game's process at the system level: started with both output streams on pipes, then waited
// for in two steps so that its pid stays valid until the one thread that reaps it says so.
//
// A pid is not a handle: once a child is reaped its number can be given to an unrelated process.
// wait_child_ended() leaves the ended child unreaped (a zombie keeps the pid ours); reap_child() then
// collects it, and whoever acts on the pid coordinates with that step (see ChildReaping).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"

// One owned descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();
    int get() const { return fd_; }

private:
    int fd_ = -1;
};

struct GameChildSpec {
    std::vector<std::string> argv;  // argv[0] is the program's path; no search
    std::filesystem::path work_dir;
    std::vector<std::pair<std::string, std::string>> env;  // added to ours, replacing same names
    // A descriptor the child keeps as its descriptor 3 (kHeldFdInChild), open for as long as it or
    // a program it starts without closing it runs: the game-folder lock, so the folder stays taken
    // for the game's whole life, whatever becomes of the launcher. -1: none.
    int held_fd = -1;
};

inline constexpr int kHeldFdInChild = 3;

struct GameChild {
    pid_t pid = -1;
    UniqueFd out;  // read ends of the child's standard output and standard error
    UniqueFd err;
};

// Standard input is /dev/null; the child gets a session of its own (it outlives a closed terminal,
// as a game started from a desktop does), default signal handling but for SIGPIPE, which it ignores
// (once the launcher has gone, its output is lost and it runs on), and no descriptor of ours besides
// the pipes and the held one. A start the system refuses fails with spawn_failure_text
// (platform/process.h: the program or the folder named), any other failure with the system's text.
Result<GameChild> start_game_child(const GameChildSpec& spec);

// Blocks until the child has ended without reaping it. Fails with the system's text.
Status wait_child_ended(pid_t pid);

// Collects an ended child: its exit code, or 128 + the signal that killed it.
Result<int> reap_child(pid_t pid);

// The pid's validity shared between the thread that reaps and any thread that acts on the pid.
struct ChildReaping {
    std::mutex mutex;
    bool reaped = false;
};
