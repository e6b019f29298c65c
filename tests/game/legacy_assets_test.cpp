#include "game/legacy_assets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

ino_t inode(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_ino;
}

}  // namespace

TEST(LegacyAssets, LinksOnceAndNeverEmptiesTheObject) {
    TempDir dir;
    const fs::path source = dir / "objects/ab/abcd";
    write_file(source, "object bytes");
    const fs::path target = dir / "legacy/sounds/a.ogg";

    place_legacy_asset(source, target);
    EXPECT_EQ(read_file(target), "object bytes");
    EXPECT_EQ(inode(target), inode(source));

    // A repeat run finds the link in place: the object keeps its bytes.
    place_legacy_asset(source, target);
    EXPECT_EQ(read_file(source), "object bytes");
    EXPECT_EQ(read_file(target), "object bytes");
}

TEST(LegacyAssets, ReplacesAStaleTargetWithoutWritingThroughIt) {
    TempDir dir;
    const fs::path old_object = dir / "objects/11/old";
    const fs::path new_object = dir / "objects/22/new";
    write_file(old_object, "old");
    write_file(new_object, "newer bytes");
    const fs::path target = dir / "legacy/a.txt";
    place_legacy_asset(old_object, target);
    ASSERT_EQ(inode(target), inode(old_object));

    // The name now stands for another object: the target is relinked, the old object stays whole.
    place_legacy_asset(new_object, target);
    EXPECT_EQ(read_file(target), "newer bytes");
    EXPECT_EQ(read_file(old_object), "old");
}

TEST(LegacyAssets, AnEqualSizedCopyIsLeftAlone) {
    TempDir dir;
    const fs::path source = dir / "objects/ab/abcd";
    write_file(source, "12345");
    const fs::path target = dir / "legacy/copy.bin";
    write_file(target, "abcde");
    place_legacy_asset(source, target);
    EXPECT_EQ(read_file(target), "abcde");
    EXPECT_EQ(read_file(source), "12345");
}
