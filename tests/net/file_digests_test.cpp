/*
 * Checks that file_sha256, which can remember a file's digest, must agree with a fresh sha256_file
 * after the file is rewritten, replaced by a rename, appended to or removed. The remembered
 * digests are cleared first and then filled by prefetch_file_sha256 for 41 paths, one of which
 * does not exist.
 */
#include "net/file_digests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net/hashing.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

TEST(FileDigests, ARememberedDigestNeverOutlivesAChangeOfTheFile) {
    forget_file_digests();
    TempDir dir;
    std::vector<fs::path> files;
    for (int i = 0; i < 40; ++i) {
        files.push_back(dir / ("mod-" + std::to_string(i) + ".jar"));
        // Lengths 1000 to 1039 make each file distinct; files[0] is later rewritten at its own
        // length, so only its content changes.
        write_file(files.back(), std::string(1000 + i, static_cast<char>('a' + i % 26)));
    }
    files.push_back(dir / "missing.jar");
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // old enough to be remembered

    prefetch_file_sha256(files);
    for (const auto& f : files) EXPECT_EQ(file_sha256(f), sha256_file(f)) << f;

    // Rewritten in place with the same length, replaced by a rename, appended to, removed.
    write_file(files[0], std::string(1000, 'z'));
    write_file(dir / "new.jar", std::string(1001, 'y'));
    fs::rename(dir / "new.jar", files[1]);
    write_file(files[2], std::string(1002, 'c') + "more");
    fs::remove(files[3]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(file_sha256(files[i]), sha256_file(files[i])) << i;
    EXPECT_EQ(file_sha256(files[3]), std::nullopt);
    EXPECT_EQ(file_sha256(files.back()), std::nullopt);
}
