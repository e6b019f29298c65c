#include "net/file_checks.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>

bool file_is_complete(const std::filesystem::path& path, std::optional<std::uint64_t> size) {
    // One stat: it runs for every file of every install check.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    if (!size) return true;
    return S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == *size;
}

Status discard_damaged(const std::filesystem::path& file, std::string_view reason) {
    // remove(3): unlink for anything but a folder, which goes only when empty; neither follows a link.
    if (std::remove(file.c_str()) == 0 || errno == ENOENT) return {};
    return fail(file.string() + ": " + std::string(reason));
}

std::uint64_t now_ms() {
    using namespace std::chrono;
    auto since = system_clock::now().time_since_epoch();
    auto secs = duration_cast<seconds>(since);
    auto millis = duration_cast<milliseconds>(since - secs);
    return static_cast<std::uint64_t>(secs.count()) * 1000 + static_cast<std::uint64_t>(millis.count());
}
