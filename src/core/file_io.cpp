#include "core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <limits>
#include <system_error>
#include <utility>

namespace {

std::string system_text(int error) { return std::generic_category().message(error); }

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

}  // namespace

Result<std::string> read_whole_file(const std::filesystem::path& path) {
    return read_file_up_to(path, std::numeric_limits<std::uint64_t>::max() - 1);
}

Result<std::string> read_file_up_to(const std::filesystem::path& path, std::uint64_t limit) {
    Fd in{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return fail(system_text(errno));
    std::string out;
    // Room for the whole file as it stands now (it may still grow or shrink while it is read).
    struct stat info {};
    if (::fstat(in.fd, &info) == 0 && info.st_size > 0)
        out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size), limit) + 1));
    char buffer[65536];
    while (out.size() <= limit) {
        const std::uint64_t wanted = std::min<std::uint64_t>(sizeof buffer, limit + 1 - out.size());
        ssize_t n = ::read(in.fd, buffer, static_cast<std::size_t>(wanted));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(system_text(errno));
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

Result<std::filesystem::path> keep_aside(const std::filesystem::path& file, std::string_view suffix) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path aside = file;
        aside += std::string(suffix);
        if (attempt > 0) aside += "-" + std::to_string(ms);
        if (attempt > 1) aside += "-" + std::to_string(attempt - 1);
        // Never onto an existing name: renameat2 refuses instead of replacing.
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
        if (errno != EEXIST) return fail(system_text(errno));
    }
    return fail(system_text(EEXIST));
}
