/*
 * Replaces the process's open() and open64() with a wrapper that checks one armed fault kept in
 * globals under a mutex. The OpenFault constructor arms a folder and an errno; the first creating
 * open of a file directly in that folder then fails once with it, and every other call goes on to
 * the kernel.
 */
#include "support/open_fault.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>

namespace {

std::mutex armed_mutex;
std::string armed_folder;  // with a trailing "/"; empty: no fault armed
int armed_error = 0;
bool armed_met = false;

// Whether this open is the armed one; disarms it then.
bool meets_fault(const char* path, int flags) {
    if (!(flags & O_CREAT) || path == nullptr) return false;
    std::lock_guard lock(armed_mutex);
    if (armed_folder.empty() || armed_met) return false;
    const std::size_t length = armed_folder.size();
    // The prefix must match and nothing after it may hold a slash: with "/d/config/" armed,
    // "/d/config/a" is met but "/d/config/x/a" is not.
    if (std::strncmp(path, armed_folder.c_str(), length) != 0 || std::strchr(path + length, '/') != nullptr) return false;
    armed_met = true;
    return true;
}

int open_with_fault(const char* path, int flags, mode_t mode) {
    int error = 0;
    {
        if (meets_fault(path, flags)) {
            std::lock_guard lock(armed_mutex);
            error = armed_error;
        }
    }
    if (error != 0) {
        errno = error;
        return -1;
    }
    // Goes to the kernel through syscall rather than the library's open, which would land back in
    // this function.
    return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

mode_t mode_argument(int flags, va_list args) {
    // The mode is read only when O_CREAT or O_TMPFILE is set, since only then does a caller pass
    // one.
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    return open_with_fault(path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open")));

OpenFault::OpenFault(const std::filesystem::path& folder, int error) {
    std::lock_guard lock(armed_mutex);
    armed_folder = folder.string() + "/";
    armed_error = error;
    armed_met = false;
}

OpenFault::~OpenFault() {
    std::lock_guard lock(armed_mutex);
    armed_folder.clear();
}

bool OpenFault::met() const {
    std::lock_guard lock(armed_mutex);
    return armed_met;
}
