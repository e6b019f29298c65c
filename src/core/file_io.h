// Reading files. Every file the launcher reads goes through open_for_reading: opened without waiting
// (a pipe or a device that nobody writes would hold the caller for ever), never as the process's
// terminal, and taken only when it is a regular file; anything else is refused like a file that
// cannot be read. Whole-file reads check the size before reading. Writes go through the crash-safe
// writer (core/atomic_file.h). Failures are the system's texts or the two texts below.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <span>
#include <string_view>

#include "core/atomic_file.h"
#include "core/result.h"

// The largest file read whole when the caller names no smaller limit: a document within the JSON size
// limit (core/json.h), a picture, a key, a stamp.
inline constexpr std::uint64_t kWholeFileMaxBytes = 128ull << 20;

// The texts of a refused file: one that is not a regular file (a folder has the system's own), and one
// past the limit of its read.
inline constexpr std::string_view kNotRegularFile = "Not a regular file";
std::string file_too_large_text(std::uint64_t limit);

// An open regular file, blocking again for its reads; closed with the object.
class ReadableFile {
public:
    ReadableFile() = default;
    ReadableFile(ReadableFile&& other) noexcept;
    ReadableFile& operator=(ReadableFile&& other) noexcept;
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;
    ~ReadableFile();

    int fd() const { return fd_; }
    // The size when it was opened; the file may still change while it is read.
    std::uint64_t size() const { return size_; }
    // Hands the descriptor over to the caller, who closes it.
    int release();

private:
    friend Result<ReadableFile> open_for_reading(const std::filesystem::path& path);
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Opens a file to read it, by the rule above (links are followed).
Result<ReadableFile> open_for_reading(const std::filesystem::path& path);

// The whole file, at most `limit` bytes: a larger one is refused by its size before any of it is
// read, and one that grows past the limit while it is read is refused there.
Result<std::string> read_file_up_to(const std::filesystem::path& path, std::uint64_t limit);
inline Result<std::string> read_whole_file(const std::filesystem::path& path) {
    return read_file_up_to(path, kWholeFileMaxBytes);
}

// Reads exactly out.size() bytes at `offset` of an open file; false on a read error or a file that
// ends before them.
bool read_exactly_at(int fd, std::uint64_t offset, std::span<char> out);

// Removes a file found damaged, whatever stands at its name (a link itself, never what it leads to; a
// pipe, a device node, an empty folder): the one rule for a downloaded file or a record of ours that
// cannot be read. A missing file is no failure. Fails with the file and `reason`, the damage it was
// removed for, when it stays (a folder with something in it, a folder the player may not change).
Status discard_damaged(const std::filesystem::path& file, std::string_view reason);

// Moves a file the launcher is about to replace because it cannot read it (a player's or a mod's,
// hand-edited or damaged) to "<name><suffix>"; when that name is taken, to "<name><suffix>-<ms>" with
// the time in milliseconds (and a counter if need be), so an earlier copy is never overwritten.
// Returns where it went; a failure is the system's text and the file stays where it was.
Result<std::filesystem::path> keep_aside(const std::filesystem::path& file, std::string_view suffix);
