#include "net/file_checks.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/temp_dir.h"

TEST(FileIsComplete, ExistenceAndSize) {
    TempDir dir;
    write_file(dir / "f", "12345");
    std::filesystem::create_directory(dir / "d");
    EXPECT_TRUE(file_is_complete(dir / "f", std::nullopt));
    EXPECT_TRUE(file_is_complete(dir / "f", 5));
    EXPECT_FALSE(file_is_complete(dir / "f", 6));  // one byte short
    EXPECT_FALSE(file_is_complete(dir / "f", 4));
    EXPECT_TRUE(file_is_complete(dir / "d", std::nullopt));  // a folder counts as there
    EXPECT_FALSE(file_is_complete(dir / "d", 0));
    EXPECT_FALSE(file_is_complete(dir / "missing", std::nullopt));
}

TEST(NowMs, FollowsTheSystemClock) {
    using namespace std::chrono;
    auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    auto now = now_ms();
    auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_GE(now, static_cast<std::uint64_t>(before));
    EXPECT_LE(now, static_cast<std::uint64_t>(after));
}
