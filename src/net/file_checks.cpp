#include "net/file_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>

namespace {

// Why the file at the path is of no use to a reader, or nothing when it is a readable regular file.
// Status calls only: this runs for every file of every install check. `st` receives its status.
std::optional<std::string> unusable(const std::filesystem::path& path, struct stat& st) {
    if (::stat(path.c_str(), &st) != 0) return std::generic_category().message(errno);
    if (S_ISDIR(st.st_mode)) return std::generic_category().message(EISDIR);
    if (!S_ISREG(st.st_mode)) return std::string(kNotRegularFile);
    // With the effective ids, as a later open would be judged.
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) return std::generic_category().message(errno);
    return std::nullopt;
}

}  // namespace

bool file_is_complete(const std::filesystem::path& path, std::optional<std::uint64_t> size) {
    struct stat st {};
    if (unusable(path, st)) return false;
    return !size || static_cast<std::uint64_t>(st.st_size) == *size;
}

Status discard_unusable(const std::filesystem::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return {};  // nothing there
    if (auto reason = unusable(file, st)) return discard_damaged(file, *reason);
    return {};
}

std::uint64_t now_ms() {
    using namespace std::chrono;
    auto since = system_clock::now().time_since_epoch();
    auto secs = duration_cast<seconds>(since);
    auto millis = duration_cast<milliseconds>(since - secs);
    return static_cast<std::uint64_t>(secs.count()) * 1000 + static_cast<std::uint64_t>(millis.count());
}
