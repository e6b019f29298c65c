#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "core/file_io.h"

namespace {

std::string system_text(int error) { return std::generic_category().message(error); }

std::string named(const std::filesystem::path& file, std::string_view text) {
    return file.string() + ": " + std::string(text);
}

// The lock file, created when missing. Never through a link, and a pipe is not waited on: only a
// regular file is taken. Read access is all flock needs.
Result<UniqueFd> open_lock_file(const std::filesystem::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644));
    if (fd.get() < 0) return fail(named(file, system_text(errno)));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return fail(named(file, system_text(errno)));
    if (!S_ISREG(info.st_mode)) return fail(named(file, kNotRegularFile));
    // The descriptor may be handed to the game: it gets a plain blocking one.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return fail(named(file, system_text(errno)));
    return fd;
}

// The same after clearing the name, under a short lock on the folder itself: two starts never repair
// it at once, where one's removal could take away the lock file the other has just made and locked.
Result<UniqueFd> open_lock_file_replacing(const std::filesystem::path& dir, const std::filesystem::path& file) {
    UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) return fail(named(dir, system_text(errno)));
    while (::flock(folder.get(), LOCK_EX) != 0)
        if (errno != EINTR) return fail(named(dir, system_text(errno)));
    if (auto cleared = clear_own_name(file, OwnNameKeeps::RegularFile); !cleared) return fail(std::move(cleared.error()));
    return open_lock_file(file);
}

}  // namespace

Status clear_own_name(const std::filesystem::path& file, OwnNameKeeps keeps) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) {
        if (errno == ENOENT) return {};
        return fail(named(file, system_text(errno)));
    }
    if (keeps == OwnNameKeeps::RegularFile && S_ISREG(info.st_mode)) return {};
    // A link goes itself, never what it names; a folder goes with all it holds.
    std::error_code ec;
    std::filesystem::remove_all(file, ec);
    if (ec) return fail(named(file, ec.message()));
    return {};
}

Result<std::optional<FolderLock>> try_lock_folder(const std::filesystem::path& dir, std::string_view file_name,
                                                  LockNameTaken taken) {
    const std::filesystem::path file = dir / std::string(file_name);
    auto fd = taken == LockNameTaken::Replace ? open_lock_file_replacing(dir, file) : open_lock_file(file);
    if (!fd) return fail(std::move(fd.error()));
    for (;;) {
        if (::flock(fd->get(), LOCK_EX | LOCK_NB) == 0) return std::optional<FolderLock>(FolderLock(std::move(*fd)));
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return std::optional<FolderLock>();
        return fail(named(file, system_text(errno)));
    }
}
