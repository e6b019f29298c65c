#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

std::string system_text(int error) { return std::generic_category().message(error); }

constexpr std::size_t kNameMax = 255;

int open_exclusive(const fs::path& temp, mode_t mode) {
    return ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

}  // namespace

std::string WriteFailure::message() const { return system_text(error); }

fs::path atomic_temp_path(const fs::path& target, std::string_view suffix) {
    std::string name = target.filename().string();
    if (name.size() + suffix.size() > kNameMax) {
        char digest[24];
        std::snprintf(digest, sizeof digest, "~%016zx", std::hash<std::string>{}(name));
        name.resize(kNameMax - suffix.size() - std::string_view(digest).size());
        name += digest;
    }
    name += suffix;
    return target.parent_path() / name;
}

AtomicFile::AtomicFile(fs::path target, fs::path temp, int fd)
    : target_(std::move(target)), temp_(std::move(temp)), fd_(fd) {}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      fd_(std::exchange(other.fd_, -1)),
      written_(other.written_) {
    other.temp_.clear();
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

WriteResult<AtomicFile> AtomicFile::create(const fs::path& target, AtomicFileOptions options) {
    fs::path temp = atomic_temp_path(target, options.suffix);
    for (int attempt = 0;; ++attempt) {
        const int fd = open_exclusive(temp, options.mode);
        if (fd >= 0) return AtomicFile(target, std::move(temp), fd);
        const int error = errno;
        // Something already stands at the temporary name: a leftover of a run that crashed, or a
        // link someone planted. Unlinking removes the name itself and never follows a link.
        if (error != EEXIST || attempt == 2 || ::unlink(temp.c_str()) != 0)
            return std::unexpected(WriteFailure{WriteFailure::Step::Create, error});
    }
}

WriteResult<void> AtomicFile::write(const void* data, std::size_t size) {
    const auto* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, at, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            discard();
            return std::unexpected(WriteFailure{WriteFailure::Step::Write, error});
        }
        at += n;
        size -= static_cast<std::size_t>(n);
        written_ += static_cast<std::uint64_t>(n);
    }
    return {};
}

WriteResult<void> AtomicFile::commit() {
    auto failed = [this](WriteFailure::Step step, int error) -> WriteResult<void> {
        discard();
        return std::unexpected(WriteFailure{step, error});
    };
    if (fd_ < 0) return failed(WriteFailure::Step::Write, EBADF);
    // Data first: after a power loss the new name must never stand for a short or hollow file.
    if (::fsync(fd_) != 0) return failed(WriteFailure::Step::Flush, errno);
    if (::close(std::exchange(fd_, -1)) != 0) return failed(WriteFailure::Step::Close, errno);
    // rename(2) replaces whatever stands at the target, a link included, without following it.
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return failed(WriteFailure::Step::Rename, errno);
    temp_.clear();
    sync_folder(target_.has_parent_path() ? target_.parent_path() : fs::path("."));
    return {};
}

void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

Status write_file_atomic(const fs::path& path, std::string_view bytes, mode_t mode) {
    auto out = AtomicFile::create(path, {.mode = mode});
    if (!out) return fail(out.error().message());
    if (auto written = out->write(bytes); !written) return fail(written.error().message());
    if (auto committed = out->commit(); !committed) return fail(committed.error().message());
    return {};
}

Status copy_file_atomic(const fs::path& from, const fs::path& to, mode_t mode) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail(system_text(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } close_in{in};

    auto out = AtomicFile::create(to, {.mode = mode});
    if (!out) return fail(out.error().message());
    char buffer[256 * 1024];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(system_text(errno));  // the temporary file goes with `out`
        }
        if (n == 0) break;
        if (auto written = out->write(buffer, static_cast<std::size_t>(n)); !written)
            return fail(written.error().message());
    }
    if (auto committed = out->commit(); !committed) return fail(committed.error().message());
    return {};
}
