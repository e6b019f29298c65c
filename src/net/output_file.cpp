#include "net/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

std::filesystem::path temporary_sibling(const std::filesystem::path& target) {
    static std::atomic<uint64_t> counter{0};
    char unique[48];
    std::snprintf(unique, sizeof unique, ".%d-%llu.tmp", static_cast<int>(::getpid()),
                  static_cast<unsigned long long>(counter.fetch_add(1)));
    // Leave room under the 255-byte name limit for the prefix and the suffix.
    std::string name = target.filename().string().substr(0, 200);
    return target.parent_path() / ("." + name + unique);
}

OutputFile::OutputFile(std::filesystem::path target, std::filesystem::path temp, int fd)
    : target_(std::move(target)), temp_(std::move(temp)), fd_(fd) {}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::move(other.temp_)), fd_(other.fd_) {
    other.fd_ = -1;
    other.temp_.clear();
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

Result<OutputFile> OutputFile::create(const std::filesystem::path& target, mode_t mode) {
    for (int attempt = 0;; ++attempt) {
        auto temp = temporary_sibling(target);
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) return OutputFile(target, temp, fd);
        // A leftover of a crashed run of another process with our pid; try the next name.
        if (errno != EEXIST || attempt > 100) return fail(std::strerror(errno));
    }
}

Status OutputFile::write(const uint8_t* data, size_t n) {
    while (n) {
        ssize_t put = ::write(fd_, data, n);
        if (put < 0) {
            if (errno == EINTR) continue;
            return fail(std::strerror(errno));
        }
        data += put;
        n -= static_cast<size_t>(put);
    }
    return {};
}

Status OutputFile::commit() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail(std::strerror(errno));
    // rename(2) replaces whatever name is at the target, a symbolic link included, without following it.
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail(std::strerror(errno));
    temp_.clear();
    return {};
}
