#include "core/own_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace fs = std::filesystem;

std::expected<void, FolderRefusal> close_own_folder(const fs::path& dir, FolderLinks links) {
    using Kind = FolderRefusal::Kind;
    // Checked through the descriptor: what is checked and changed is what we hold, whatever happens at
    // the name meanwhile.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (links == FolderLinks::Refuse ? O_NOFOLLOW : 0);
    const int fd = ::open(dir.c_str(), flags);
    if (fd < 0) {
        if (errno == ENOTDIR || (errno == ELOOP && links == FolderLinks::Refuse))
            return std::unexpected(FolderRefusal{Kind::NotAFolder});
        return std::unexpected(FolderRefusal{Kind::System, errno});
    }
    struct stat st {};
    std::expected<void, FolderRefusal> checked;
    if (::fstat(fd, &st) != 0)
        checked = std::unexpected(FolderRefusal{Kind::System, errno});
    else if (st.st_uid != ::geteuid())
        checked = std::unexpected(FolderRefusal{Kind::OtherOwner});
    // Only what others may do is taken away; giving the owner back a right they took would undo the
    // player's own choice.
    else if ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 07700) != 0)
        checked = std::unexpected(FolderRefusal{Kind::System, errno});
    ::close(fd);
    return checked;
}

bool folder_owned_by_other(const fs::path& dir) {
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid != ::geteuid();
}
