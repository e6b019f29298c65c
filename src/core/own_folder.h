// Folders that hold the player's private files (the application data, the launcher's private cache):
// they must be the player's own, and nobody else may enter them.
//
//   close_own_folder(dir, links)   opens dir (a link at its name refused or followed) and checks, through
//                                  the descriptor, that it is a folder owned by this process's user;
//                                  then takes away its group and other bits. The owner's bits stay as
//                                  they are: a folder the player made read-only stays read-only.
//   folder_owned_by_other(dir)     whether dir exists and is a folder of another user (links followed);
//                                  a check only, nothing changes.
#pragma once

#include <expected>
#include <filesystem>

enum class FolderLinks { Refuse, Follow };

struct FolderRefusal {
    enum class Kind { NotAFolder, OtherOwner, System } kind;
    int error = 0;  // the system's error number, for System
};

std::expected<void, FolderRefusal> close_own_folder(const std::filesystem::path& dir, FolderLinks links);
bool folder_owned_by_other(const std::filesystem::path& dir);
