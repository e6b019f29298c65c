#include "core/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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
    Fd in{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return fail(system_text(errno));
    std::string out;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(in.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(system_text(errno));
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path temp = path;
    temp += ".tmp";
    {
        Fd out{::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
        if (out.fd < 0) return fail(system_text(errno));
        while (!bytes.empty()) {
            ssize_t n = ::write(out.fd, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                int error = errno;
                ::unlink(temp.c_str());
                return fail(system_text(error));
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        if (::fsync(out.fd) != 0 || ::close(out.release()) != 0) {
            int error = errno;
            ::unlink(temp.c_str());
            return fail(system_text(error));
        }
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        return fail(system_text(error));
    }
    return {};
}
