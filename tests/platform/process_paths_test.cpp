/*
 * Checks where the process finds itself and its scratch space: the executable path is absolute and
 * names the test program, the temp folder follows TMPDIR, and free_bytes gives a figure only for
 * an existing path.
 */
#include "platform/process_paths.h"

#include <gtest/gtest.h>

#include "platform/disk_space.h"
#include "support/temp_dir.h"

TEST(ProcessPaths, ExecutableIsThisTestProgram) {
    auto exe = executable_path();
    ASSERT_TRUE(exe.has_value()) << exe.error();
    EXPECT_TRUE(exe->is_absolute());
    EXPECT_EQ(exe->filename(), "unit_tests");
}

TEST(ProcessPaths, TempFolderFollowsTmpdir) {
    TempDir tmp;
    const char* saved = getenv("TMPDIR");
    const std::string before = saved ? saved : "";
    setenv("TMPDIR", tmp.path().c_str(), 1);
    EXPECT_EQ(temp_folder(), tmp.path());
    // EXPECT does not return early, so TMPDIR is restored even when the check fails.
    if (saved) setenv("TMPDIR", before.c_str(), 1); else unsetenv("TMPDIR");
}

TEST(DiskSpace, ExistingFolderHasAFigureMissingPathHasNone) {
    TempDir tmp;
    EXPECT_TRUE(free_bytes(tmp.path()).has_value());
    EXPECT_FALSE(free_bytes(tmp / "missing").has_value());
    EXPECT_FALSE(free_bytes("").has_value());
}
