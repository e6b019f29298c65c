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

// What becomes of anything but a regular file at a lock file's name (a link, a folder, a pipe).
enum class LockNameTaken {
    // The lock is refused with a text naming the file: a folder that is not only ours (a game folder
    // the player may have picked).
    Refuse,
    // It is removed first (a link itself, never what it names; a folder with all it holds): a folder
    // that is ours alone, where the name can hold nothing but our lock file.
    Replace,
};

// Takes the lock without waiting. Nothing when another holder has it (another process, or another
// FolderLock of this one); an error text naming the lock file when it cannot be opened or created
// (the folder must exist). A link at its name is never followed, nor a pipe waited on.
Result<std::optional<FolderLock>> try_lock_folder(const std::filesystem::path& dir,
                                                  std::string_view file_name = kPlayLockFile,
                                                  LockNameTaken taken = LockNameTaken::Refuse);

// Removes whatever stands at a name of one of our own files in a folder that is ours alone, links not
// followed and folders with all they hold; a regular file stays when `keeps` says so. Nothing there is
// fine; a failure is the system's text after the name.
enum class OwnNameKeeps { Nothing, RegularFile };
Status clear_own_name(const std::filesystem::path& file, OwnNameKeeps keeps);
