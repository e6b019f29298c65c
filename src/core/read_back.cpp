/*
 * Keeps each written file within the size its reader accepts, by comparing the written form's byte
 * count with a ReadBackLimit before anything reaches the disk. Whole texts are checked at once
 * (check_read_back, write_read_back, write_record). ReadBackWriter counts pieces as they pass
 * through to an AtomicFile, and its verdict comes from fits() before commit. write_record also
 * clears the record's name first, so that the atomic rename has a regular file or nothing to
 * replace.
 */
#include "core/read_back.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "core/atomic_file.h"
#include "core/file_io.h"

namespace {

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1024 * kKiB;

// A size in whole megabytes (kilobytes, bytes below one), rounded up or down: the refusal shows the
// written form above the limit, never equal to it.
std::string size_text(std::uint64_t bytes, bool round_up) {
    // The unit is the largest of megabyte, kilobyte or byte that the value reaches. For example 1
    // 572 864 bytes rounded up is (1 572 864 + 1 048 575) / 1 048 576 = 2 megabytes, while the
    // same limit rounded down shows as 1. So a size just over a limit of that value reads "2 МБ"
    // against "1 МБ".
    const std::uint64_t unit = bytes >= kMiB ? kMiB : bytes >= kKiB ? kKiB : 1;
    const std::uint64_t whole = round_up ? (bytes + unit - 1) / unit : bytes / unit;
    return std::to_string(whole) + (unit == kMiB ? " МБ" : unit == kKiB ? " КБ" : " байт");
}

Status check_written_size(std::uint64_t size, const ReadBackLimit& limit) {
    // A size equal to the limit passes.
    if (size <= limit.max_bytes) return {};
    return fail("Изменение не сохранено: " + std::string(limit.what) + " занял бы " + size_text(size, true) +
                ", а лаунчер читает его только до " + size_text(limit.max_bytes, false));
}

}  // namespace

Status check_read_back(std::string_view written, const ReadBackLimit& limit) {
    return check_written_size(written.size(), limit);
}

WriteResult<ReadBackWriter> ReadBackWriter::create(const std::filesystem::path& target, const ReadBackLimit& limit,
                                                   AtomicFileOptions options) {
    auto file = AtomicFile::create(target, options);
    if (!file) return std::unexpected(file.error());
    return ReadBackWriter(std::move(*file), limit);
}

WriteResult<void> ReadBackWriter::write(std::string_view piece) {
    // The count grows before the check, so the piece that crosses the limit is not written either.
    // With a limit of 10 and two pieces of 6, the first is written, the second only counted, and
    // fits() reports 12 bytes. Success is returned either way, so only fits() tells a full file
    // from a cut-off one.
    total_ += piece.size();
    // Past the limit nothing more reaches the disk: the size is all the refusal needs.
    if (total_ > limit_.max_bytes) return {};
    return file_.write(piece);
}

Status ReadBackWriter::fits() const { return check_written_size(total_, limit_); }

Status write_read_back(const std::filesystem::path& path, std::string_view written, const ReadBackLimit& limit,
                       mode_t mode) {
    // The size is judged before the file is opened, so a refused change leaves no temporary file
    // behind.
    if (auto fits = check_read_back(written, limit); !fits) return fits;
    return write_file_atomic(path, written, mode);
}

Status clear_record_name(const std::filesystem::path& path) {
    struct stat st {};
    // lstat does not follow a link, so a link counts as "no regular file" even when it leads to
    // one. When nothing can be looked at (nothing stands there, for one), there is nothing to
    // clear and the call succeeds.
    if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
    // The reason handed to discard_damaged is the system's text for EISDIR when a folder stands
    // there, and for EEXIST for anything else.
    return discard_damaged(path, std::generic_category().message(S_ISDIR(st.st_mode) ? EISDIR : EEXIST));
}

Status write_record(const std::filesystem::path& path, std::string_view written, const ReadBackLimit& limit) {
    if (auto fits = check_read_back(written, limit); !fits) return fits;
    // The size is checked before the name is cleared, so a refused change removes nothing either.
    if (auto cleared = clear_record_name(path); !cleared) return cleared;
    auto failed = [&](const WriteFailure& failure) { return fail(path.string() + ": " + failure.message()); };
    // A fixed 0644 here, rather than write_read_back's carried-over bits, gives every record the
    // same readable mode.
    auto out = AtomicFile::create(path, {.mode = 0644});
    if (!out) return failed(out.error());
    if (auto done = out->write(written); !done) return failed(done.error());
    if (auto done = out->commit(); !done) return failed(done.error());
    return {};
}
