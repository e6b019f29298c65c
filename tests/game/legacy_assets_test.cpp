#include "game/legacy_assets.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <functional>

#include "support/temp_dir.h"
#include "support/unprivileged.h"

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

// A target the game cannot read is no placed name, whatever its size: it is placed again.
TEST(LegacyAssets, ATargetTheGameCannotReadIsPlacedAgain) {
    as_unprivileged_user([] {
        TempDir dir;
        const fs::path source = dir / "objects/ab/abcd";
        write_file(source, "12345");
        const fs::path target = dir / "legacy/copy.bin";
        write_file(target, "12345");
        fs::permissions(target, fs::perms::none);
        EXPECT_TRUE(place_legacy_asset(source, target));
        EXPECT_EQ(read_file(target), "12345");
    });
}

namespace {

// Every folder from root down set an hour back, as if the last change were long past.
void settle(const fs::path& root) {
    timespec times[2]{};
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, root.c_str(), times, 0);
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_directory()) ::utimensat(AT_FDCWD, e.path().c_str(), times, 0);
}

// Replaces a file by a new one (another inode), as a download does.
void replace_file(const fs::path& path, const std::string& bytes) {
    write_file(path.string() + ".new", bytes);
    fs::rename(path.string() + ".new", path);
}

struct Legacy {
    TempDir dir;
    fs::path objects = dir / "objects";
    fs::path legacy = dir / "legacy";
    fs::path stamp = dir / "legacy.stamp";
    std::string objects_state = "objects as first seen";
    std::vector<LegacyName> names{
        {"sounds/a.ogg", "ab/ab01"}, {"sounds/b.ogg", "cd/cd02"}, {"top.txt", "ab/ab01"}, {"deep/x/y/z.png", "cd/cd02"}};

    Legacy() {
        write_file(objects / "ab/ab01", "one");
        write_file(objects / "cd/cd02", "second");
    }
    LegacyPlacement place() { return place_legacy_assets(objects, legacy, names, objects_state, stamp); }
    // Placed, settled and placed again: the stamp is written.
    void stamped() {
        ASSERT_EQ(place(), LegacyPlacement::Placed);  // the folders have only just been made
        EXPECT_FALSE(fs::exists(stamp));
        settle(legacy);
        ASSERT_EQ(place(), LegacyPlacement::Stamped);
        ASSERT_TRUE(fs::exists(stamp));
    }
    void expect_in_place() const {
        for (const auto& n : names) EXPECT_EQ(read_file(legacy / n.name), read_file(objects / n.object)) << n.name;
    }
};

}  // namespace

TEST(LegacyStamp, AnUnchangedTreeIsNotPlacedAgain) {
    Legacy l;
    l.stamped();
    l.expect_in_place();
    EXPECT_EQ(l.place(), LegacyPlacement::Unchanged);
    EXPECT_EQ(l.place(), LegacyPlacement::Unchanged);
    l.expect_in_place();
}

TEST(LegacyStamp, EveryChangeThatMattersPlacesAgain) {
    struct Case {
        const char* what;
        std::function<void(Legacy&)> change;
    };
    const Case cases[] = {
        {"an object replaced (the caller sees another inode and size)",
         [](Legacy& l) {
             replace_file(l.objects / "ab/ab01", "one, replaced");
             l.objects_state = "objects after the replacement";
         }},
        {"an object removed and fetched again",
         [](Legacy& l) {
             fs::remove(l.objects / "cd/cd02");
             write_file(l.objects / "cd/cd02", "second");
             l.objects_state = "objects after the removal";
         }},
        {"a legacy name removed", [](Legacy& l) { fs::remove(l.legacy / "sounds/a.ogg"); }},
        {"a legacy name removed deep down", [](Legacy& l) { fs::remove(l.legacy / "deep/x/y/z.png"); }},
        {"a legacy name replaced by another file",
         [](Legacy& l) { replace_file(l.legacy / "sounds/b.ogg", "something else entirely"); }},
        {"the legacy folder removed", [](Legacy& l) { fs::remove_all(l.legacy); }},
        {"a name added to the index", [](Legacy& l) { l.names.push_back({"sounds/new.ogg", "cd/cd02"}); }},
        {"a name standing for another object", [](Legacy& l) { l.names[0].object = "cd/cd02"; }},
        {"the stamp removed", [](Legacy& l) { fs::remove(l.stamp); }},
    };
    for (const auto& c : cases) {
        Legacy l;
        l.stamped();
        c.change(l);
        EXPECT_NE(l.place(), LegacyPlacement::Unchanged) << c.what;
        l.expect_in_place();
        // Once more, settled: the new state is stamped and then holds.
        settle(l.legacy);
        EXPECT_EQ(l.place(), LegacyPlacement::Stamped) << c.what;
        EXPECT_EQ(l.place(), LegacyPlacement::Unchanged) << c.what;
    }
}

TEST(LegacyStamp, NoStampWhileANameCannotBePlaced) {
    Legacy l;
    l.stamped();
    l.names.push_back({"sounds/missing.ogg", "ef/ef03"});  // its object is not there
    EXPECT_EQ(l.place(), LegacyPlacement::Placed);
    EXPECT_FALSE(fs::exists(l.stamp));
    settle(l.legacy);
    EXPECT_EQ(l.place(), LegacyPlacement::Placed);
    EXPECT_FALSE(fs::exists(l.legacy / "sounds/missing.ogg"));
    // Once it is there, the name is placed and the tree stamped.
    write_file(l.objects / "ef/ef03", "third");
    l.objects_state = "objects with the third";
    EXPECT_EQ(l.place(), LegacyPlacement::Placed);
    l.expect_in_place();
    settle(l.legacy);
    EXPECT_EQ(l.place(), LegacyPlacement::Stamped);
}

// The stamp is a record the next launch reads, whatever stood at its name: a stamp of mode 000 or an
// empty folder there is replaced by one that reads, and the tree is not placed again after that.
TEST(LegacyStamp, TheStampIsWrittenSoThatTheNextLaunchReadsIt) {
    as_unprivileged_user([] {
        const std::pair<const char*, std::function<void(const fs::path&)>> cases[] = {
            {"a stamp of mode 000", [](const fs::path& stamp) { fs::permissions(stamp, fs::perms::none); }},
            {"an empty folder", [](const fs::path& stamp) {
                 fs::remove(stamp);
                 fs::create_directory(stamp);
             }},
        };
        for (const auto& [what, spoil] : cases) {
            SCOPED_TRACE(what);
            Legacy l;
            l.stamped();
            spoil(l.stamp);
            EXPECT_EQ(l.place(), LegacyPlacement::Stamped);
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(l.stamp)));
            EXPECT_EQ(l.place(), LegacyPlacement::Unchanged);
            l.expect_in_place();
        }
    });
}
