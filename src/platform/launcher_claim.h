// One launcher per data folder. The first launcher on a folder takes a lock in it before anything
// reads or writes the store, holds it until the process ends, and listens on a socket beside it; a
// further start on the same folder asks the holder, through that socket, to show its window, and
// ends without touching the store.
//
// The socket is only a doorbell: a connection asks for the window and is answered "shown". A holder
// that stops answering (its window has closed and it is finishing before its exit, as the old
// launcher does while an update starts the new one) is waited for until it lets the lock go.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/folder_lock.h"
#include "platform/game_child.h"

inline constexpr std::string_view kLauncherLockFile = ".velmoran-launcher.lock";
inline constexpr std::string_view kLauncherSocketFile = ".velmoran-launcher.sock";

// How long a start waits for a holder that does not answer before it gives up.
inline constexpr std::chrono::seconds kClaimWait{20};

// The folder, taken: held for the life of the process.
class LauncherClaim {
public:
    LauncherClaim(FolderLock lock, UniqueFd listener, std::filesystem::path socket_file);
    LauncherClaim(LauncherClaim&&) = default;
    ~LauncherClaim();

    // The listening socket (-1 when it could not be set up: the lock holds all the same, only a
    // further start is not answered and tells the player instead). Non-blocking.
    int listener() const { return listener_.get(); }
    // Whether a further start rang: accepts one waiting connection, answers it and returns true.
    bool take_show_request();
    // From the window's close on: nobody is answered any more (a further start waits for the lock).
    void stop_answering();

private:
    FolderLock lock_;
    UniqueFd listener_;
    std::filesystem::path socket_file_;
};

struct ClaimOutcome {
    std::optional<LauncherClaim> claim;  // the folder is ours
    // Otherwise another launcher holds it: whether it answered that its window is shown.
    bool other_shown = false;
    // Neither: the lock file cannot be made, or what stands at the lock's or the socket's name cannot
    // be replaced (the text names it and says why); the launcher does not start.
    std::string problem;

    bool other_runs() const { return !claim && problem.empty(); }
};

// Takes the folder (created when missing), or rings its holder; a holder that does not answer is
// waited for, up to `wait`. The two names are ours alone: a link (never followed), a folder or a pipe
// at either is replaced, as is a socket file that a killed holder left.
ClaimOutcome claim_launcher_folder(const std::filesystem::path& dir, std::chrono::milliseconds wait = kClaimWait);
