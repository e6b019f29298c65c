#include "platform/private_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

TEST(PrivateDir, CreatedClosedAndNeverALink) {
    TempDir t;
    auto made = ensure_private_dir(t / "a" / "b");
    ASSERT_TRUE(made) << made.error();
    struct stat st {};
    ::stat(made->c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A folder of ours that others may enter is closed.
    fs::create_directories(t / "open");
    ::chmod((t / "open").c_str(), 0777);
    ASSERT_TRUE(ensure_private_dir(t / "open"));
    ::stat((t / "open").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Only what others may do is taken away: the owner's own choice stays.
    fs::create_directories(t / "read-only");
    ::chmod((t / "read-only").c_str(), 0555);
    ASSERT_TRUE(ensure_private_dir(t / "read-only"));
    ::stat((t / "read-only").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0500u);
    ::chmod((t / "read-only").c_str(), 0700);

    // A link planted at the name, even to a folder of ours, and a file are refused.
    fs::create_directory_symlink(t / "open", t / "link");
    auto linked = ensure_private_dir(t / "link");
    ASSERT_FALSE(linked);
    EXPECT_NE(linked.error().find("not a private folder"), std::string::npos);
    write_file(t / "file", "");
    EXPECT_FALSE(ensure_private_dir(t / "file"));
}

TEST(PrivateDir, FollowsTheCacheHome) {
    TempDir t;
    const char* old = std::getenv("XDG_CACHE_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_CACHE_HOME", t.path().c_str(), 1);
    auto dir = private_dir();
    if (old) ::setenv("XDG_CACHE_HOME", saved.c_str(), 1); else ::unsetenv("XDG_CACHE_HOME");
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(*dir, t / "community.velmoran.launcher");
}
