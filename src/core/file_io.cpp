#include "core/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
