#include "core/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "core/file_name.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "support/temp_files.h"

namespace fs = std::filesystem;

namespace {

bool only_entries(const fs::path& folder, std::set<std::string> names) {
    std::set<std::string> seen;
    for (const auto& entry : fs::directory_iterator(folder)) seen.insert(entry.path().filename().string());
    return seen == names;
}

}  // namespace

TEST(AtomicFile, TemporaryNamesAreTheLaunchersOwn) {
    // Whatever the target is called (a 255-byte name included), the temporary file lies beside it
    // under a fresh name of the launcher's pattern that no other target's name leads to.
    std::set<fs::path> seen;
    for (const std::string& target : std::vector<std::string>{"mods/Foo.jar", "mods/Foo.jar.part", "launcher.json", "launcher.json.tmp",
                                     "dir/" + std::string(255, 'a')}) {
        for (int i = 0; i < 2; ++i) {
            const fs::path temp = fresh_temp_path(target);
            EXPECT_EQ(temp.parent_path(), fs::path(target).parent_path()) << target;
            EXPECT_TRUE(is_temp_name(temp.filename().string())) << temp;
            EXPECT_LE(temp.filename().string().size(), 255u);
            EXPECT_TRUE(seen.insert(temp.filename()).second) << "drawn twice: " << temp;
        }
    }

    struct Case {
        std::string name;
        bool ours;
    };
    const std::string hex(32, 'a');
    const Case cases[] = {
        {".velmoran-tmp-42-" + hex, true},
        {".velmoran-tmp-2147483647-0123456789abcdef0123456789abcdef", true},
        {"launcher.json.tmp", false},
        {"x.jar.part", false},
        {".x.jar.123-0.tmp", false},
        {".velmoran-tmp-42-" + hex + ".jar", false},
        {".velmoran-tmp-42-" + std::string(31, 'a'), false},
        {".velmoran-tmp-42-" + std::string(32, 'A'), false},
        {".velmoran-tmp-0-" + hex, false},
        {".velmoran-tmp-042-" + hex, false},
        {".velmoran-tmp-2147483648-" + hex, false},
        {".velmoran-tmp--" + hex, false},
        {".velmoran-tmp-x-" + hex, false},
        {"velmoran-tmp-42-" + hex, false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_temp_name(c.name), c.ours) << c.name;
}

TEST(AtomicFile, ALinkAtTheTargetIsReplacedNeverWrittenThrough) {
    TempDir temp;
    const fs::path outside = temp / "outside.txt";
    fs::create_directories(temp / "dir");
    const fs::path target = temp / "dir/file.bin";
    write_file(outside, "precious");
    fs::create_symlink(outside, target);
    ASSERT_TRUE(write_file_atomic(target, "ours"));
    EXPECT_EQ(read_file(outside), "precious");
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(read_file(target), "ours");
    EXPECT_TRUE(only_entries(temp / "dir", {"file.bin"}));
}

TEST(AtomicFile, WhatStandsAtTheTargetsOldTemporaryNamesIsLeftAlone) {
    // A player's file, a link to something outside and a folder at the names earlier versions wrote
    // to are not the writer's: each stays as it was.
    TempDir temp;
    write_file(temp / "outside.txt", "precious");
    write_file(temp / "a.jar.tmp", "the player's");
    fs::create_symlink(temp / "outside.txt", temp / "a.jar.part");
    fs::create_directories(temp / "launcher.json.tmp" / "x");
    for (const char* target : {"a.jar", "launcher.json"}) ASSERT_TRUE(write_file_atomic(temp / target, target));
    EXPECT_EQ(read_file(temp / "a.jar"), "a.jar");
    EXPECT_EQ(read_file(temp / "launcher.json"), "launcher.json");
    EXPECT_EQ(read_file(temp / "a.jar.tmp"), "the player's");
    EXPECT_TRUE(fs::is_symlink(temp / "a.jar.part"));
    EXPECT_EQ(read_file(temp / "outside.txt"), "precious");
    EXPECT_TRUE(fs::is_directory(temp / "launcher.json.tmp" / "x"));
    EXPECT_TRUE(only_entries(temp.path(), {"outside.txt", "a.jar", "a.jar.tmp", "a.jar.part", "launcher.json",
                                           "launcher.json.tmp"}));
}

TEST(AtomicFile, TargetsWhoseNamesExtendEachOtherKeepTheirOwnBytes) {
    // Written at once, as a pool or an unpacking run does: "x.jar" next to "x.jar.part", "y" next to
    // "y.tmp"; whichever commits first, each target ends with its own bytes.
    TempDir temp;
    const char* names[] = {"x.jar", "x.jar.part", "y.tmp", "y"};
    std::vector<AtomicFile> open;
    for (const char* name : names) {
        auto out = AtomicFile::create(temp / name);
        ASSERT_TRUE(out) << name;
        ASSERT_TRUE(out->write(std::string("bytes of ") + name));
        open.push_back(std::move(*out));
    }
    for (auto& out : open) ASSERT_TRUE(out.commit()) << out.target();
    for (const char* name : names) EXPECT_EQ(read_file(temp / name), std::string("bytes of ") + name);
    EXPECT_TRUE(only_entries(temp.path(), {"x.jar", "x.jar.part", "y.tmp", "y"}));
}

TEST(SweepTempLeftovers, RemovesOnlyLeftoversOfEndedRuns) {
    TempDir temp;
    const fs::path data = temp / "data", outside = temp / "outside";
    const std::string dead = temp_name_of(ended_process());
    fs::create_directories(data / "sub/deeper");
    fs::create_directories(outside);
    write_file(outside / "precious", "outside");
    write_file(outside / dead, "outside, under our pattern");

    write_file(data / dead, "half a store");
    write_file(data / "sub/deeper" / dead, "half a skin");
    fs::create_symlink(outside / "precious", data / "sub" / dead);  // an unpacked link never renamed
    // This run's file, and one of a launcher that is still running (any live process will do).
    const std::string ours = temp_name_of(::getpid()), running = temp_name_of(1);
    write_file(data / ours, "being written");
    write_file(data / "sub" / running, "being written elsewhere");
    // Not ours at all.
    write_file(data / "launcher.json.tmp", "the player's");
    write_file(data / "sub/x.jar.part", "the player's");
    fs::create_directories(data / "held" / dead / "inside");
    fs::create_directory_symlink(outside, data / "linked");

    sweep_temp_leftovers(data);
    sweep_temp_leftovers(temp / "missing");

    EXPECT_FALSE(fs::exists(fs::symlink_status(data / dead)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(data / "sub" / dead)));
    EXPECT_FALSE(fs::exists(data / "sub/deeper" / dead));
    EXPECT_TRUE(fs::is_directory(data / "held" / dead / "inside")) << "never a folder";
    EXPECT_EQ(read_file(outside / "precious"), "outside");
    EXPECT_EQ(read_file(outside / dead), "outside, under our pattern") << "links are not followed";
    EXPECT_EQ(read_file(data / ours), "being written");
    EXPECT_EQ(read_file(data / "sub" / running), "being written elsewhere");
    EXPECT_EQ(read_file(data / "launcher.json.tmp"), "the player's");
    EXPECT_EQ(read_file(data / "sub/x.jar.part"), "the player's");
    EXPECT_TRUE(only_entries(data, {ours, "sub", "launcher.json.tmp", "held", "linked"}));
    EXPECT_TRUE(only_entries(data / "sub", {running, "x.jar.part", "deeper"}));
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

// A new file never replaces what stands under its name: writers of one name at one moment each keep
// their bytes under the next free numbered name, and a link or a folder there is left as it is.
TEST(AtomicFile, ANewFileTakesTheNextFreeName) {
    TempDir temp;
    write_file(temp / "outside.png", "someone else's");
    EXPECT_EQ(write_file_new(temp / "clip.png", "first"), temp / "clip.png");
    EXPECT_EQ(write_file_new(temp / "clip.png", "second"), temp / "clip-2.png");
    fs::create_symlink(temp / "outside.png", temp / "clip-3.png");
    fs::create_directory(temp / "clip-4.png");
    write_file(temp / "source.png", "copied");
    EXPECT_EQ(copy_file_new(temp / "source.png", temp / "clip.png"), temp / "clip-5.png");
    EXPECT_EQ(read_file(temp / "clip.png"), "first");
    EXPECT_EQ(read_file(temp / "clip-2.png"), "second");
    EXPECT_EQ(read_file(temp / "clip-5.png"), "copied");
    EXPECT_EQ(read_file(temp / "outside.png"), "someone else's");
    EXPECT_TRUE(fs::is_symlink(temp / "clip-3.png"));
    EXPECT_TRUE(fs::is_directory(temp / "clip-4.png"));

    // A name at the folder entry's limit keeps its number and its ending; the stem gives way.
    const std::string longest = std::string(250, 'a') + ".webm";
    ASSERT_TRUE(write_file_new(temp / longest, "1"));
    const auto second = write_file_new(temp / longest, "2");
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->filename(), std::string(248, 'a') + "-2.webm");
    EXPECT_EQ(read_file(temp / longest), "1");

    // When every name it may take is taken, nothing is written and nothing is left behind.
    for (unsigned n = 0; n < AtomicFile::kNewNameAttempts; ++n) write_file(temp / "full" / numbered_file_name("x.png", n), "kept");
    const auto full = write_file_new(temp / "full" / "x.png", "new");
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), "File exists");
    EXPECT_EQ(std::distance(fs::directory_iterator(temp / "full"), fs::directory_iterator()),
              static_cast<std::ptrdiff_t>(AtomicFile::kNewNameAttempts));
    EXPECT_TRUE(temp_files_in(temp.path()).empty());
}

namespace {

AtomicFile written(const fs::path& target, std::string_view bytes) {
    auto out = AtomicFile::create(target);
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
    ASSERT_TRUE(batch.add(written(temp / "a/1", "one")));
    ASSERT_TRUE(batch.add(written(temp / "b/2", "two")));
    AtomicBatch other;
    ASSERT_TRUE(other.add(written(temp / "a/3", "three")));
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

// Both ways of flushing put every file of a large batch in place, also when its files lie on two
// file systems (a folder in shared memory beside the temporary folder) and came from two batches. A
// temporary file that vanished before a file-system flush fails at its rename: the files before it
// stay in place, the ones after it are removed.
TEST(AtomicBatch, LargeBatchesAcrossFileSystemsCommitEitherWay) {
    for (const BatchFlush how : {BatchFlush::OwnFiles, BatchFlush::FileSystemWhenMany}) {
        TempDir disk;
        const fs::path memory = fs::path("/dev/shm") / ("velmoran-batch-" + std::to_string(::getpid()));
        fs::create_directories(memory);
        AtomicBatch batch, other;
        for (int i = 0; i < 12; ++i) {
            ASSERT_TRUE(batch.add(written(disk / ("d" + std::to_string(i)), "d")));
            ASSERT_TRUE(other.add(written(memory / ("m" + std::to_string(i)), "m")));
        }
        batch.append(std::move(other));
        ASSERT_TRUE(batch.commit(how));
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(read_file(disk / ("d" + std::to_string(i))), "d");
            EXPECT_EQ(read_file(memory / ("m" + std::to_string(i))), "m");
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(disk.path()), fs::directory_iterator()), 12);
        EXPECT_EQ(std::distance(fs::directory_iterator(memory), fs::directory_iterator()), 12);
        fs::remove_all(memory);
    }
    TempDir dir;
    AtomicBatch batch;
    for (int i = 0; i < 20; ++i) {
        fs::create_directories(dir / ("f" + std::to_string(i)));
        ASSERT_TRUE(batch.add(written(dir / ("f" + std::to_string(i)) / "x", "x")));
    }
    for (const auto& entry : fs::directory_iterator(dir / "f10")) fs::remove(entry);
    auto committed = batch.commit(BatchFlush::FileSystemWhenMany);
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error().entry, 10u);
    EXPECT_EQ(committed.error().failure.step, WriteFailure::Step::Rename);
    for (int i = 0; i < 20; ++i) {
        const fs::path folder = dir / ("f" + std::to_string(i));
        EXPECT_EQ(fs::exists(folder / "x"), i < 10) << i;
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), i < 10 ? 1 : 0) << i;
    }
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

// A file the writer replaces keeps the permission bits its owner gave it, less any that would keep the
// owner from reading or writing it again; a new one gets the mode asked for. Files that must stay
// private (the store) ask for their mode without keeping the old one.
TEST(AtomicFile, AReplacedFileKeepsItsMode) {
    TempDir dir;
    const fs::path target = dir.path() / "player.txt";
    auto mode_of = [](const fs::path& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    write_file(target, "old");
    const std::pair<mode_t, mode_t> kept[] = {{0600, 0600}, {0640, 0640}, {0755, 0755}, {0444, 0644},
                                              {0000, 0600}, {0200, 0600}, {0047, 0647}};
    for (const auto& [before, after] : kept) {
        ASSERT_EQ(::chmod(target.c_str(), before), 0);
        ASSERT_TRUE(write_file_atomic(target, "new"));
        EXPECT_EQ(mode_of(target), after) << std::oct << before;
    }
    const fs::path fresh = dir.path() / "fresh.txt";
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(write_file_atomic(fresh, "new"));
    EXPECT_EQ(mode_of(fresh), 0644u);

    // Without keep_target_mode the mode asked for holds.
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    auto out = AtomicFile::create(target, {.mode = 0600});
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->write("private"));
    ASSERT_TRUE(out->commit());
    EXPECT_EQ(mode_of(target), 0600u);

    // A link at the target is replaced, and its bits are not a file's to keep.
    fs::remove(target);
    fs::create_symlink(fresh, target);
    ASSERT_TRUE(write_file_atomic(target, "plain"));
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(mode_of(target), 0644u);
    ::umask(mask);
}
