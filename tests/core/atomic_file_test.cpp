#include "core/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>

#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

bool only_entries(const fs::path& folder, std::set<std::string> names) {
    std::set<std::string> seen;
    for (const auto& entry : fs::directory_iterator(folder)) seen.insert(entry.path().filename().string());
    return seen == names;
}

}  // namespace

TEST(AtomicFile, TemporaryNamesComeFromTheWholeName) {
    struct Case {
        const char* target;
        const char* suffix;
        const char* temp;
    } cases[] = {
        {"mods/Foo.jar", ".part", "mods/Foo.jar.part"},
        {"mods/Foo.JAR", ".part", "mods/Foo.JAR.part"},
        {"x.tar.gz", ".part", "x.tar.gz.part"},
        {"x.tar", ".part", "x.tar.part"},
        {"dir/x", ".tmp", "dir/x.tmp"},
        {"launcher.json", ".tmp", "launcher.json.tmp"},
    };
    for (const auto& c : cases) EXPECT_EQ(atomic_temp_path(c.target, c.suffix), fs::path(c.temp)) << c.target;

    // Targets that differ anywhere in their name never share a temporary file, long names included.
    const std::string long_a(300, 'a'), long_b = std::string(299, 'a') + "b";
    const fs::path a = atomic_temp_path(long_a, ".part"), b = atomic_temp_path(long_b, ".part");
    EXPECT_NE(a, b);
    EXPECT_LE(a.string().size(), 255u);
    EXPECT_TRUE(a.string().ends_with(".part"));
}

TEST(AtomicFile, WritesFlushesAndReplacesTheTarget) {
    TempDir temp;
    const fs::path target = temp / "store.json";
    write_file(target, "old");
    ASSERT_TRUE(write_file_atomic(target, "new bytes", 0600));
    EXPECT_EQ(read_file(target), "new bytes");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(only_entries(temp.path(), {"store.json"}));
}

TEST(AtomicFile, LinksAtEitherNameAreReplacedNeverWrittenThrough) {
    TempDir temp;
    const fs::path outside = temp / "outside.txt";
    fs::create_directories(temp / "dir");
    const fs::path target = temp / "dir/file.bin";
    for (const fs::path& planted : {atomic_temp_path(target, ".tmp"), target}) {
        write_file(outside, "precious");
        fs::remove(planted);
        fs::create_symlink(outside, planted);
        ASSERT_TRUE(write_file_atomic(target, "ours")) << planted;
        EXPECT_EQ(read_file(outside), "precious") << planted;
        EXPECT_FALSE(fs::is_symlink(target));
        EXPECT_EQ(read_file(target), "ours");
        EXPECT_TRUE(only_entries(temp / "dir", {"file.bin"}));
    }
}

TEST(AtomicFile, LeftoverOfACrashedRunIsReplaced) {
    TempDir temp;
    const fs::path target = temp / "a.jar";
    write_file(atomic_temp_path(target, ".part"), "half of an old download");
    auto out = AtomicFile::create(target, {.suffix = ".part"});
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->write("whole"));
    ASSERT_TRUE(out->commit());
    EXPECT_EQ(read_file(target), "whole");
    EXPECT_TRUE(only_entries(temp.path(), {"a.jar"}));
}

TEST(AtomicFile, FailuresLeaveTheTargetAndNoTemporaryFile) {
    TempDir temp;
    const fs::path target = temp / "big.bin";
    write_file(target, "old");
    {
        FileSizeLimit full_disk(1024);
        auto written = write_file_atomic(target, std::string(64 * 1024, 'x'));
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), "File too large");
    }
    EXPECT_EQ(read_file(target), "old");
    EXPECT_TRUE(only_entries(temp.path(), {"big.bin"}));

    // Abandoned before commit: nothing changes.
    {
        auto out = AtomicFile::create(target);
        ASSERT_TRUE(out);
        ASSERT_TRUE(out->write("partial"));
    }
    EXPECT_EQ(read_file(target), "old");
    EXPECT_TRUE(only_entries(temp.path(), {"big.bin"}));

    // A rename that cannot replace a folder reports the step and cleans up.
    fs::create_directories(temp / "folder/inside");
    auto out = AtomicFile::create(temp / "folder");
    ASSERT_TRUE(out);
    auto committed = out->commit();
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error().step, WriteFailure::Step::Rename);
    EXPECT_TRUE(only_entries(temp.path(), {"big.bin", "folder"}));
}

TEST(AtomicFile, CopyReplacesALinkAtTheTarget) {
    TempDir temp;
    write_file(temp / "source.jar", "companion bytes");
    write_file(temp / "outside.jar", "someone else's");
    fs::create_symlink(temp / "outside.jar", temp / "target.jar");
    ASSERT_TRUE(copy_file_atomic(temp / "source.jar", temp / "target.jar"));
    EXPECT_EQ(read_file(temp / "outside.jar"), "someone else's");
    EXPECT_FALSE(fs::is_symlink(temp / "target.jar"));
    EXPECT_EQ(read_file(temp / "target.jar"), "companion bytes");

    auto missing = copy_file_atomic(temp / "nope.jar", temp / "t2.jar");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
    EXPECT_FALSE(fs::exists(temp / "t2.jar"));
}

namespace {

AtomicFile written(const fs::path& target, std::string_view bytes, std::string_view suffix = ".tmp") {
    auto out = AtomicFile::create(target, {.suffix = suffix});
    EXPECT_TRUE(out);
    EXPECT_TRUE(out->write(bytes));
    return std::move(*out);
}

}  // namespace

TEST(AtomicBatch, NothingIsInPlaceBeforeCommitAndEverythingAfter) {
    TempDir temp;
    fs::create_directories(temp / "a");
    fs::create_directories(temp / "b");
    write_file(temp / "a/1", "old");

    AtomicBatch batch;
    ASSERT_TRUE(batch.add(written(temp / "a/1", "one", ".part")));
    ASSERT_TRUE(batch.add(written(temp / "b/2", "two", ".part")));
    AtomicBatch other;
    ASSERT_TRUE(other.add(written(temp / "a/3", "three", ".part")));
    batch.append(std::move(other));
    EXPECT_EQ(other.size(), 0u);
    EXPECT_EQ(batch.size(), 3u);
    EXPECT_EQ(batch.bytes(), 11u);
    EXPECT_EQ(batch.target(2), temp / "a/3");
    // Added files are closed but not yet under their names.
    EXPECT_EQ(read_file(temp / "a/1"), "old");
    EXPECT_FALSE(fs::exists(temp / "b/2"));

    for (int i = 0; i < 20; ++i) ASSERT_TRUE(batch.add(written(temp / "b" / ("n" + std::to_string(i)), "n")));
    // A file closed beforehand joins like any other.
    AtomicFile closed = written(temp / "a/4", "four");
    ASSERT_TRUE(closed.close_unflushed());
    ASSERT_TRUE(batch.add(std::move(closed)));
    ASSERT_TRUE(batch.commit());
    EXPECT_EQ(batch.size(), 0u);
    EXPECT_EQ(read_file(temp / "a/1"), "one");
    EXPECT_EQ(read_file(temp / "b/n19"), "n");
    EXPECT_EQ(read_file(temp / "b/2"), "two");
    EXPECT_EQ(read_file(temp / "a/3"), "three");
    EXPECT_EQ(read_file(temp / "a/4"), "four");
    EXPECT_TRUE(only_entries(temp / "a", {"1", "3", "4"}));
    EXPECT_EQ(std::distance(fs::directory_iterator(temp / "b"), fs::directory_iterator()), 21);
    EXPECT_TRUE(AtomicBatch().commit());  // an empty batch commits nothing
}

TEST(AtomicBatch, AbandonedOrFailedBatchesLeaveNoTemporaryFiles) {
    TempDir temp;
    write_file(temp / "kept", "old");
    {
        AtomicBatch batch;
        ASSERT_TRUE(batch.add(written(temp / "kept", "new")));
        ASSERT_TRUE(batch.add(written(temp / "fresh", "new")));
        AtomicFile closed = written(temp / "closed", "new");  // closed, never added
        ASSERT_TRUE(closed.close_unflushed());
    }
    EXPECT_EQ(read_file(temp / "kept"), "old");
    EXPECT_TRUE(only_entries(temp.path(), {"kept"}));

    // The second file cannot replace a folder: the first stays renamed, the rest are removed, and the
    // failure names the entry and the step. A few files are flushed one by one, more all at once.
    for (const std::size_t count : {3u, 20u}) {
        TempDir dir;
        fs::create_directories(dir / "folder/inside");
        AtomicBatch batch;
        ASSERT_TRUE(batch.add(written(dir / "first", "1")));
        ASSERT_TRUE(batch.add(written(dir / "folder", "2")));
        for (std::size_t i = 2; i < count; ++i) ASSERT_TRUE(batch.add(written(dir / std::to_string(i), "n")));
        auto committed = batch.commit();
        ASSERT_FALSE(committed) << count;
        EXPECT_EQ(committed.error().entry, 1u);
        EXPECT_EQ(committed.error().failure.step, WriteFailure::Step::Rename);
        EXPECT_EQ(read_file(dir / "first"), "1");
        EXPECT_TRUE(only_entries(dir.path(), {"first", "folder"})) << count;
        EXPECT_EQ(batch.size(), 0u);
    }
}

TEST(AtomicBatch, AFlushFailureRenamesNothingAndNamesTheFirstFileThatFailed) {
    // Two files whose temporary files vanish before the commit (each alone in its folder, so emptying
    // the folder removes it); a few files are flushed one by one, more from several threads.
    for (const std::size_t count : {4u, 40u}) {
        TempDir dir;
        const std::size_t lost[] = {1, count - 1};
        AtomicBatch batch;
        for (std::size_t i = 0; i < count; ++i) {
            const bool gone = i == lost[0] || i == lost[1];
            const fs::path target = gone ? dir / ("gone" + std::to_string(i)) / "x" : dir / ("n" + std::to_string(i));
            fs::create_directories(target.parent_path());
            ASSERT_TRUE(batch.add(written(target, "n")));
        }
        for (const std::size_t i : lost)
            for (const auto& entry : fs::directory_iterator(dir / ("gone" + std::to_string(i)))) fs::remove(entry);
        auto committed = batch.commit();
        ASSERT_FALSE(committed) << count;
        EXPECT_EQ(committed.error().entry, lost[0]) << count;
        EXPECT_EQ(committed.error().failure.step, WriteFailure::Step::Flush) << count;
        EXPECT_TRUE(only_entries(dir.path(), {"gone" + std::to_string(lost[0]), "gone" + std::to_string(lost[1])}))
            << count;
    }
}
