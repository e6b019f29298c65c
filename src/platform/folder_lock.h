// An advisory lock on a folder that every launcher process honours: flock on a file of ours inside
// it. flock belongs to the open file description, so the lock lasts as long as any descriptor of it
// is open: its FolderLock's (closed at the latest when the process ends) and those of programs it was
// handed to on purpose (the game, see GameChildSpec::held_fd). The descriptor is close-on-exec, so no
// other program started meanwhile holds it on our behalf.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/result.h"
#include "platform/game_child.h"

class FolderLock {
public:
    explicit FolderLock(UniqueFd fd) : fd_(std::move(fd)) {}
    // The locked descriptor, for handing to a child that is to keep the folder taken.
    int fd() const { return fd_.get(); }

private:
    UniqueFd fd_;
};

// The lock file's name inside a game folder.
inline constexpr std::string_view kPlayLockFile = ".velmoran-play.lock";

// Takes the lock without waiting. Nothing when another holder has it (another process, or another
// FolderLock of this one); an error text when the lock file cannot be opened or created (the folder
// must exist). A link standing at the lock file's name is refused, never followed.
Result<std::optional<FolderLock>> try_lock_folder(const std::filesystem::path& dir,
                                                  std::string_view file_name = kPlayLockFile);
