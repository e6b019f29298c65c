#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <system_error>

namespace {

std::string system_text(int error) { return std::generic_category().message(error); }

}  // namespace

Result<std::optional<FolderLock>> try_lock_folder(const std::filesystem::path& dir, std::string_view file_name) {
    const std::filesystem::path file = dir / std::string(file_name);
    // Read access is all flock needs.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.get() < 0) return fail(file.string() + ": " + system_text(errno));
    for (;;) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return std::optional<FolderLock>(FolderLock(std::move(fd)));
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return std::optional<FolderLock>();
        return fail(file.string() + ": " + system_text(errno));
    }
}
