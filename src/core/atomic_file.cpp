#include "core/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <optional>
#include <random>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/file_io.h"
#include "core/file_name.h"
#include "core/hex.h"

namespace fs = std::filesystem;

namespace {

std::string system_text(int error) { return std::generic_category().message(error); }

// ".velmoran-tmp-<pid>-<hex>": hidden, with no ending any listing of ours looks for (".jar", ".png",
// ".json"), and far below the file systems' 255-byte name limit whatever the target is called.
constexpr std::string_view kTempMarker = ".velmoran-tmp-";
constexpr std::size_t kRandomBytes = 16;
// Names drawn before create() gives up on a folder where every one is taken.
constexpr int kCreateAttempts = 8;
constexpr std::uint64_t kWriteBehind = 1u << 20;
// A batch of more files than this is flushed from several threads (see flush_files).
constexpr std::size_t kFlushEachUpTo = 8;
constexpr unsigned kFlushThreads = 16;

int open_exclusive(const fs::path& temp, mode_t mode) {
    return ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

std::string random_hex() {
    unsigned char bytes[kRandomBytes];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (got < sizeof bytes) {
        std::random_device device;
        for (auto& b : bytes) b = static_cast<unsigned char>(device());
    }
    return to_hex({reinterpret_cast<const char*>(bytes), sizeof bytes});
}

// The process that made a temporary name, when the name is one of ours.
std::optional<pid_t> temp_name_pid(std::string_view name) {
    if (!name.starts_with(kTempMarker)) return std::nullopt;
    name.remove_prefix(kTempMarker.size());
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view digits = name.substr(0, dash), hex = name.substr(dash + 1);
    long pid = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() || pid <= 0 || pid > INT_MAX ||
        digits.front() == '0')
        return std::nullopt;
    const bool random_part = hex.size() == 2 * kRandomBytes &&
                             std::ranges::all_of(hex, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    if (!random_part) return std::nullopt;
    return static_cast<pid_t>(pid);
}

// A process of that id exists (one of another user's counts: it cannot be signalled, but it runs).
bool process_running(pid_t pid) { return pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM; }

// fsync of every path named, each opened with `flags` besides O_RDONLY; on failure, the first that
// failed (in the order given) and its error. Past a handful, the disk is first asked to write all of
// them at once, and the flushes then run from several threads: a journaling file system commits the
// flushes that wait together in one go, so many files cost a few commits instead of one each.
std::expected<void, std::pair<std::size_t, int>> flush_files(const std::vector<fs::path>& paths, int flags) {
    auto flush = [&](std::size_t i) -> int {
        const int fd = ::open(paths[i].c_str(), O_RDONLY | O_CLOEXEC | flags);
        if (fd < 0) return errno;
        const int error = ::fsync(fd) == 0 ? 0 : errno;
        ::close(fd);
        return error;
    };
    std::vector<int> errors(paths.size(), 0);
    if (paths.size() <= kFlushEachUpTo) {
        for (std::size_t i = 0; i < paths.size(); ++i)
            if ((errors[i] = flush(i)) != 0) return std::unexpected(std::pair{i, errors[i]});
        return {};
    }
    for (const auto& path : paths) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
        if (fd < 0) continue;  // its flush below reports it
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        ::close(fd);
    }
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < paths.size();) errors[i] = flush(i);
    };
    {
        std::vector<std::jthread> threads;
        const std::size_t wanted = std::min<std::size_t>(kFlushThreads, paths.size() / kFlushEachUpTo);
        try {
            for (std::size_t t = 1; t < wanted; ++t) threads.emplace_back(work);
        } catch (const std::system_error&) {
            // Fewer threads: this one flushes what they would have.
        }
        work();
    }
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (errors[i] != 0) return std::unexpected(std::pair{i, errors[i]});
    return {};
}

}  // namespace

std::string WriteFailure::message() const { return system_text(error); }

fs::path fresh_temp_path(const fs::path& target) {
    std::string name(kTempMarker);
    name += std::to_string(::getpid());
    name += '-';
    name += random_hex();
    return target.parent_path() / name;
}

bool is_temp_name(std::string_view file_name) { return temp_name_pid(file_name).has_value(); }

void sweep_temp_leftovers(const fs::path& folder, SweepDepth depth) {
    auto sweep = [](const fs::directory_entry& entry) {
        const auto pid = temp_name_pid(entry.path().filename().native());
        if (!pid || process_running(*pid)) return;
        // The writer makes files and links under these names, never folders.
        std::error_code type;
        if (entry.symlink_status(type).type() == fs::file_type::directory) return;
        ::unlink(entry.path().c_str());
    };
    std::error_code ec;
    if (depth == SweepDepth::Top) {
        fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) sweep(*it);
        return;
    }
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) sweep(*it);
}

AtomicFile::AtomicFile(fs::path target, fs::path temp, int fd)
    : target_(std::move(target)), temp_(std::move(temp)), fd_(fd) {}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      fd_(std::exchange(other.fd_, -1)),
      written_(other.written_),
      started_(other.started_) {
    other.temp_.clear();
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

WriteResult<AtomicFile> AtomicFile::create(const fs::path& target, AtomicFileOptions options) {
    for (int attempt = 1;; ++attempt) {
        fs::path temp = fresh_temp_path(target);
        const int fd = open_exclusive(temp, options.mode);
        if (fd >= 0) {
            struct stat st {};
            // A link at the target is replaced, not followed: its own bits mean nothing. The owner's
            // read and write stay whatever the old file had: a file the launcher writes is one it
            // (and the game, under the same user) can read and write again.
            if (options.keep_target_mode && ::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                (void)::fchmod(fd, (st.st_mode & 0777) | S_IRUSR | S_IWUSR);
            return AtomicFile(target, std::move(temp), fd);
        }
        const int error = errno;
        // The name is taken after all (by chance, or by someone who planted it): what stands there is
        // not ours and stays; another name is drawn.
        if (error != EEXIST || attempt == kCreateAttempts)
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
    // A large file starts going to the disk while it is still being written, so the flush at the end
    // has little left to wait for.
    if (written_ - started_ >= kWriteBehind) start_writeback();
    return {};
}

void AtomicFile::start_writeback() {
    if (fd_ < 0 || written_ == started_) return;
    ::sync_file_range(fd_, static_cast<off_t>(started_), static_cast<off_t>(written_ - started_),
                      SYNC_FILE_RANGE_WRITE);
    started_ = written_;
}

WriteResult<void> AtomicFile::close_unflushed() {
    if (fd_ < 0) return std::unexpected(WriteFailure{WriteFailure::Step::Write, EBADF});
    if (::close(std::exchange(fd_, -1)) != 0) {
        const int error = errno;
        discard();
        return std::unexpected(WriteFailure{WriteFailure::Step::Close, error});
    }
    return {};
}

WriteResult<void> AtomicFile::flush_and_close() {
    auto failed = [this](WriteFailure::Step step, int error) -> WriteResult<void> {
        discard();
        return std::unexpected(WriteFailure{step, error});
    };
    if (fd_ < 0) return failed(WriteFailure::Step::Write, EBADF);
    // Data first: after a power loss the new name must never stand for a short or hollow file.
    if (::fsync(fd_) != 0) return failed(WriteFailure::Step::Flush, errno);
    if (::close(std::exchange(fd_, -1)) != 0) return failed(WriteFailure::Step::Close, errno);
    return {};
}

WriteResult<void> AtomicFile::commit() {
    if (auto closed = flush_and_close(); !closed) return closed;
    // rename(2) replaces whatever stands at the target, a link included, without following it.
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        discard();
        return std::unexpected(WriteFailure{WriteFailure::Step::Rename, error});
    }
    temp_.clear();
    sync_folder(target_.has_parent_path() ? target_.parent_path() : fs::path("."));
    return {};
}

WriteResult<void> AtomicFile::commit_new() {
    if (auto closed = flush_and_close(); !closed) return closed;
    const std::string name = target_.filename().string();
    int error = EEXIST;
    for (unsigned n = 0; n < kNewNameAttempts && error == EEXIST; ++n) {
        const fs::path target = target_.parent_path() / numbered_file_name(name, n);
        // renameat2 refuses a name that is taken, whatever stands there, instead of replacing it.
        if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            target_ = target;
            temp_.clear();
            sync_folder(target_.has_parent_path() ? target_.parent_path() : fs::path("."));
            return {};
        }
        error = errno;
    }
    discard();
    return std::unexpected(WriteFailure{WriteFailure::Step::Rename, error});
}

AtomicBatch::AtomicBatch(AtomicBatch&& other) noexcept
    : entries_(std::exchange(other.entries_, {})),
      folders_(std::exchange(other.folders_, {})),
      devices_(std::exchange(other.devices_, {})),
      bytes_(std::exchange(other.bytes_, 0)) {}

AtomicBatch& AtomicBatch::operator=(AtomicBatch&& other) noexcept {
    if (this != &other) {
        discard();
        entries_ = std::exchange(other.entries_, {});
        folders_ = std::exchange(other.folders_, {});
        devices_ = std::exchange(other.devices_, {});
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

AtomicBatch::~AtomicBatch() { discard(); }

void AtomicBatch::discard() {
    for (const auto& e : entries_) ::unlink(e.temp.c_str());
    entries_.clear();
    folders_.clear();
    devices_.clear();
    bytes_ = 0;
}

WriteResult<void> AtomicBatch::add(AtomicFile&& file) {
    if (file.temp_.empty()) return std::unexpected(WriteFailure{WriteFailure::Step::Write, EBADF});
    // Its folder is flushed at commit(): one that cannot be opened fails the file now.
    const fs::path folder = file.target_.has_parent_path() ? file.target_.parent_path() : fs::path(".");
    if (!folders_.contains(folder)) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            const int error = errno;
            if (fd >= 0) ::close(fd);
            file.discard();
            return std::unexpected(WriteFailure{WriteFailure::Step::Flush, error});
        }
        ::close(fd);
        folders_.insert(folder);
        note_device({st.st_dev, folder, entries_.size()});
    }
    if (file.fd_ >= 0 && ::close(std::exchange(file.fd_, -1)) != 0) {
        const int error = errno;
        file.discard();
        return std::unexpected(WriteFailure{WriteFailure::Step::Close, error});
    }
    entries_.push_back({file.target_, std::exchange(file.temp_, {})});
    bytes_ += file.written_;
    return {};
}

void AtomicBatch::note_device(Device device) {
    if (std::ranges::none_of(devices_, [&](const Device& d) { return d.id == device.id; }))
        devices_.push_back(std::move(device));
}

void AtomicBatch::append(AtomicBatch&& other) {
    for (auto& d : other.devices_) note_device({d.id, std::move(d.folder), d.first + entries_.size()});
    for (auto& e : other.entries_) entries_.push_back(std::move(e));
    folders_.merge(other.folders_);
    bytes_ += other.bytes_;
    other.entries_.clear();
    other.folders_.clear();
    other.devices_.clear();
    other.bytes_ = 0;
}

namespace {

// syncfs of the file system the folder lies on: 0, or the error.
int syncfs_of(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = ::syncfs(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// syncfs of each file system named by one of its folders; on failure, the first that failed and its
// error.
std::expected<void, std::pair<std::size_t, int>> flush_file_systems(const std::vector<fs::path>& folders) {
    for (std::size_t i = 0; i < folders.size(); ++i)
        if (const int error = syncfs_of(folders[i]); error != 0) return std::unexpected(std::pair{i, error});
    return {};
}

}  // namespace

Status flush_file_system(const fs::path& folder) {
    if (const int error = syncfs_of(folder); error != 0)
        return fail(folder.string() + ": " + system_text(error));
    return {};
}

std::expected<void, AtomicBatch::Failure> AtomicBatch::commit(BatchFlush how) {
    AtomicBatch taken = std::move(*this);  // empty afterwards, whatever happens
    auto& entries = taken.entries_;
    const bool whole = how == BatchFlush::FileSystemWhenMany && entries.size() > kFlushEachUpTo;
    std::vector<fs::path> devices;
    for (const auto& d : taken.devices_) devices.push_back(d.folder);
    // Data first: after a power loss no new name may stand for a short or hollow file.
    if (whole) {
        if (auto flushed = flush_file_systems(devices); !flushed)
            return std::unexpected(Failure{taken.devices_[flushed.error().first].first,
                                           {WriteFailure::Step::Flush, flushed.error().second}});
    } else {
        std::vector<fs::path> temps;
        temps.reserve(entries.size());
        for (const auto& e : entries) temps.push_back(e.temp);
        if (auto flushed = flush_files(temps, O_NOFOLLOW); !flushed)
            return std::unexpected(Failure{flushed.error().first, {WriteFailure::Step::Flush, flushed.error().second}});
    }

    std::optional<Failure> failure;
    std::size_t renamed = 0;
    for (; renamed < entries.size(); ++renamed) {
        const auto& e = entries[renamed];
        if (::rename(e.temp.c_str(), e.target.c_str()) != 0) {
            failure = Failure{renamed, {WriteFailure::Step::Rename, errno}};
            break;
        }
    }
    // The files not renamed are removed with `taken`.
    entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(renamed));
    // Then the new names.
    if (whole) {
        (void)flush_file_systems(devices);
    } else {
        const std::vector<fs::path> folders(taken.folders_.begin(), taken.folders_.end());
        (void)flush_files(folders, O_DIRECTORY);
    }
    if (failure) return std::unexpected(*failure);
    return {};
}

void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

Status write_file_atomic(const fs::path& path, std::string_view bytes, mode_t mode) {
    auto out = AtomicFile::create(path, {.mode = mode, .keep_target_mode = true});
    if (!out) return fail(out.error().message());
    if (auto written = out->write(bytes); !written) return fail(written.error().message());
    if (auto committed = out->commit(); !committed) return fail(committed.error().message());
    return {};
}

namespace {

// A file's bytes in a new AtomicFile for `to`, not committed yet.
Result<AtomicFile> copy_into_temp(const fs::path& from, const fs::path& to, mode_t mode) {
    // Read by the rule of every file read: a pipe or a device is refused, never waited on.
    auto source = open_for_reading(from);
    if (!source) return fail(std::move(source.error()));
    const int in = source->fd();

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
    return std::move(*out);
}

// Asks `accept`, when given, about the finished copy under its temporary name.
Status accepted(const AtomicFile& out, const CopyCheck& accept) {
    return accept ? accept(out.temp_path()) : Status{};
}

}  // namespace

Status copy_file_atomic(const fs::path& from, const fs::path& to, mode_t mode, const CopyCheck& accept) {
    auto out = copy_into_temp(from, to, mode);
    if (!out) return fail(std::move(out.error()));
    if (auto ok = accepted(*out, accept); !ok) return ok;
    if (auto committed = out->commit(); !committed) return fail(committed.error().message());
    return {};
}

Result<fs::path> copy_file_new(const fs::path& from, const fs::path& to, mode_t mode, const CopyCheck& accept) {
    auto out = copy_into_temp(from, to, mode);
    if (!out) return fail(std::move(out.error()));
    if (auto ok = accepted(*out, accept); !ok) return fail(std::move(ok.error()));
    if (auto committed = out->commit_new(); !committed) return fail(committed.error().message());
    return out->target();
}

Result<fs::path> write_file_new(const fs::path& path, std::string_view bytes, mode_t mode) {
    auto out = AtomicFile::create(path, {.mode = mode});
    if (!out) return fail(out.error().message());
    if (auto written = out->write(bytes); !written) return fail(written.error().message());
    if (auto committed = out->commit_new(); !committed) return fail(committed.error().message());
    return out->target();
}
