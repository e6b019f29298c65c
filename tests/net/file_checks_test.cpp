#include "net/file_checks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "support/temp_dir.h"
#include "support/unprivileged.h"

// Complete means a regular file the launcher (and the game after it) can read, of the size given.
TEST(FileIsComplete, AReadableRegularFileOfItsSize) {
    TempDir dir;
    write_file(dir / "f", "12345");
    std::filesystem::create_directory(dir / "d");
    std::filesystem::create_symlink(dir / "f", dir / "link");
    std::filesystem::create_symlink("gone", dir / "dangling");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    EXPECT_TRUE(file_is_complete(dir / "f", std::nullopt));
    EXPECT_TRUE(file_is_complete(dir / "f", 5));
    EXPECT_FALSE(file_is_complete(dir / "f", 6));  // one byte short
    EXPECT_FALSE(file_is_complete(dir / "f", 4));
    EXPECT_TRUE(file_is_complete(dir / "link", 5));  // links are followed
    for (const char* name : {"d", "dangling", "pipe", "missing"}) {
        EXPECT_FALSE(file_is_complete(dir / name, std::nullopt)) << name;
        EXPECT_FALSE(file_is_complete(dir / name, 0)) << name;
    }
    as_unprivileged_user([] {
        TempDir own;
        write_file(own / "locked", "12345");
        std::filesystem::permissions(own / "locked", std::filesystem::perms::none);
        EXPECT_FALSE(file_is_complete(own / "locked", std::nullopt));
        EXPECT_FALSE(file_is_complete(own / "locked", 5));
    });
}

// Before a fetch, what stands at the name and cannot be read goes, by the rule of damaged files; a
// readable file stays for the new one to replace, and so does what cannot be removed, named.
TEST(DiscardUnusable, RemovesWhatCannotBeReadAndNothingElse) {
    as_unprivileged_user([] {
        TempDir dir;
        write_file(dir / "elsewhere", "not ours");
        write_file(dir / "short", "123");
        write_file(dir / "locked", "12345");
        std::filesystem::permissions(dir / "locked", std::filesystem::perms::none);
        std::filesystem::create_directory(dir / "empty");
        std::filesystem::create_symlink("gone", dir / "dangling");
        std::filesystem::create_symlink(dir / "elsewhere", dir / "link");
        ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
        for (const char* name : {"locked", "empty", "dangling", "pipe", "missing"}) {
            EXPECT_TRUE(discard_unusable(dir / name)) << name;
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / name))) << name;
        }
        for (const char* name : {"short", "link"}) {
            EXPECT_TRUE(discard_unusable(dir / name)) << name;
            EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(dir / name))) << name;
        }
        EXPECT_EQ(read_file(dir / "elsewhere"), "not ours");

        write_file(dir / "full" / "kept", "x");
        auto kept = discard_unusable(dir / "full");
        ASSERT_FALSE(kept);
        EXPECT_EQ(kept.error(), (dir / "full").string() + ": Is a directory");
        EXPECT_EQ(read_file(dir / "full" / "kept"), "x");
    });
}

TEST(NowMs, FollowsTheSystemClock) {
    using namespace std::chrono;
    auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    auto now = now_ms();
    auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_GE(now, static_cast<std::uint64_t>(before));
    EXPECT_LE(now, static_cast<std::uint64_t>(after));
}
