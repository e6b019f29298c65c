// The one rule every file read passes: regular files only, opened without waiting, the size checked
// before reading. A pipe nobody writes to used to hold the reader for ever.
#include "core/file_io.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "game/integrity_db.h"
#include "game/integrity_key.h"
#include "net/hashing.h"
#include "net/tar_reader.h"
#include "net/zip_extract.h"
#include "net/zip_reader.h"
#include "support/peak_memory.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

fs::path make_fifo(const fs::path& path) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    return path;
}

// A file of `size` bytes that takes no room on disk (a hole), so only reading it costs memory.
fs::path make_sparse(const fs::path& path, std::uint64_t size) {
    write_file(path, "");
    fs::resize_file(path, size);
    return path;
}

}  // namespace

TEST(ReadFile, OnlyRegularFilesWithinTheirLimit) {
    TempDir dir;
    write_file(dir / "plain", "some text");
    write_file(dir / "empty", "");
    fs::create_directory(dir / "folder");
    make_fifo(dir / "pipe");
    fs::create_symlink(dir / "plain", dir / "link");
    make_sparse(dir / "large", 1ull << 30);

    struct Case {
        fs::path path;
        std::uint64_t limit;
        Result<std::string> expected;
    };
    const Case cases[] = {
        {dir / "plain", 100, "some text"},
        {dir / "plain", 9, "some text"},
        {dir / "plain", 8, fail(file_too_large_text(8))},
        {dir / "empty", 0, ""},
        {dir / "link", 100, "some text"},  // links are followed to the file
        {dir / "folder", 100, fail("Is a directory")},
        {dir / "pipe", 100, fail(std::string(kNotRegularFile))},
        {"/dev/null", 100, fail(std::string(kNotRegularFile))},
        {"/dev/zero", 100, fail(std::string(kNotRegularFile))},
        {dir / "missing", 100, fail("No such file or directory")},
        {dir / "large", 128ull << 20, fail(file_too_large_text(128ull << 20))},
    };
    for (const auto& c : cases) EXPECT_EQ(read_file_up_to(c.path, c.limit), c.expected) << c.path;
    // A file of the kernel's has no size and is read to its end.
    auto status = read_file_up_to("/proc/self/status", 1 << 20);
    ASSERT_TRUE(status) << status.error();
    EXPECT_NE(status->find("VmRSS:"), std::string::npos);
    EXPECT_EQ(read_whole_file(dir / "plain"), "some text");
}

TEST(ReadFile, AFileLargerThanTheLimitIsRefusedBeforeItIsRead) {
    TempDir dir;
    const fs::path large = make_sparse(dir / "large", 1ull << 30);
    reset_peak_memory();
    const std::uint64_t before = resident_memory_bytes();
    EXPECT_FALSE(read_file_up_to(large, 128ull << 20));
    EXPECT_FALSE(read_whole_file(large));
    EXPECT_LT(peak_memory_bytes(), before + (16ull << 20));
}

TEST(ReadFile, TheDescriptorIsBlockingAndClosedOnExec) {
    TempDir dir;
    write_file(dir / "plain", "x");
    auto file = open_for_reading(dir / "plain");
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->size(), 1u);
    const int flags = ::fcntl(file->fd(), F_GETFL);
    EXPECT_EQ(flags & O_NONBLOCK, 0);
    EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
    EXPECT_NE(::fcntl(file->fd(), F_GETFD) & FD_CLOEXEC, 0);
}

// Every road that reads a file the launcher did not write itself meets a pipe without waiting and
// takes it as a file it cannot read.
TEST(ReadFile, EveryRoadRefusesAPipe) {
    TempDir dir;
    const fs::path pipe = make_fifo(dir / "pipe");
    const std::string key(45, 'k');
    const std::pair<const char*, std::function<bool()>> roads[] = {
        {"sha256_file", [&] { return !sha256_file(pipe); }},
        {"copy_file_atomic", [&] { return !copy_file_atomic(pipe, dir / "copy"); }},
        {"zip archive", [&] { return !ZipArchive::open_file(pipe); }},
        {"extract_zip", [&] { return !extract_zip(pipe, dir / "zip out"); }},
        {"extract_tar_gz", [&] { return !extract_tar_gz(pipe, dir / "tar out"); }},
        {"integrity record", [&] { return read_trusted_integrity(pipe, key).empty(); }},
    };
    for (const auto& [name, refused] : roads) EXPECT_TRUE(refused()) << name;
    EXPECT_FALSE(fs::exists(dir / "copy"));
    EXPECT_TRUE(fs::is_fifo(pipe));
}
