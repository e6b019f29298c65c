#include "core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <system_error>
#include <utility>

namespace {

std::string system_text(int error) { return std::generic_category().message(error); }

}  // namespace

std::string file_too_large_text(std::uint64_t limit) {
    return "File larger than " + std::to_string(limit) + " bytes";
}

ReadableFile::ReadableFile(ReadableFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
    }
    return *this;
}

ReadableFile::~ReadableFile() {
    if (fd_ >= 0) ::close(fd_);
}

int ReadableFile::release() { return std::exchange(fd_, -1); }

Result<ReadableFile> open_for_reading(const std::filesystem::path& path) {
    ReadableFile file;
    // O_NONBLOCK: opening a pipe without a writer would wait for one, and a device may wait too; the
    // type is known only once it is open. O_NOCTTY: a terminal named here never becomes ours.
    file.fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file.fd_ < 0) return fail(system_text(errno));
    struct stat info {};
    if (::fstat(file.fd_, &info) != 0) return fail(system_text(errno));
    if (S_ISDIR(info.st_mode)) return fail(system_text(EISDIR));
    if (!S_ISREG(info.st_mode)) return fail(std::string(kNotRegularFile));
    // Reads of a regular file never wait on a writer; blocking again, they are whole or an error.
    const int flags = ::fcntl(file.fd_, F_GETFL);
    if (flags < 0 || ::fcntl(file.fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(system_text(errno));
    file.size_ = static_cast<std::uint64_t>(info.st_size);
    return file;
}

bool read_exactly_at(int fd, std::uint64_t offset, std::span<char> out) {
    std::size_t have = 0;
    while (have < out.size()) {
        const ssize_t got = ::pread(fd, out.data() + have, out.size() - have, static_cast<off_t>(offset + have));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        have += static_cast<std::size_t>(got);
    }
    return true;
}

Result<std::string> read_file_up_to(const std::filesystem::path& path, std::uint64_t limit) {
    auto in = open_for_reading(path);
    if (!in) return fail(std::move(in.error()));
    if (in->size() > limit) return fail(file_too_large_text(limit));
    std::string out;
    out.reserve(static_cast<std::size_t>(in->size()));
    // Bounded by the limit, not by the size: the file may grow while it is read, and files of /proc
    // have no size at all.
    char buffer[65536];
    while (out.size() <= limit) {
        const std::uint64_t wanted = std::min<std::uint64_t>(sizeof buffer, limit + 1 - out.size());
        ssize_t n = ::read(in->fd(), buffer, static_cast<std::size_t>(wanted));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(system_text(errno));
        }
        if (n == 0) return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return fail(file_too_large_text(limit));
}

Status discard_damaged(const std::filesystem::path& file, std::string_view reason) {
    // remove(3): unlink for anything but a folder, which goes only when empty; neither follows a link.
    if (std::remove(file.c_str()) == 0 || errno == ENOENT) return {};
    return fail(file.string() + ": " + std::string(reason));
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
