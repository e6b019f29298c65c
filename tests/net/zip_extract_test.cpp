#include "net/zip_extract.h"
#include "support/open_fault.h"
#include "support/archive_tools.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "support/temp_files.h"
#include "support/unprivileged.h"
#include "support/zip_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

Status extract(const TempDir& tmp, const std::vector<ZipFixtureEntry>& entries, const fs::path& dest) {
    write_file(tmp / "a.zip", make_zip(entries));
    return extract_zip(tmp / "a.zip", dest);
}

size_t count_entries(const fs::path& dir) {
    return static_cast<size_t>(std::distance(fs::recursive_directory_iterator(dir), fs::recursive_directory_iterator()));
}

}  // namespace

TEST(ExtractZip, FoldersAppearOnlyAsParentsOfFiles) {
    TempDir tmp;
    ASSERT_TRUE(extract(tmp, {{.name = "empty/"}, {.name = "win\\"}}, tmp / "only-folder"));
    EXPECT_TRUE(fs::is_directory(tmp / "only-folder"));
    EXPECT_EQ(count_entries(tmp / "only-folder"), 0u);

    ASSERT_TRUE(extract(tmp, {{.name = "a/b/c.txt", .data = "c"}, {.name = "w\\x\\y.txt", .data = "y"}}, tmp / "out"));
    EXPECT_EQ(read_file(tmp / "out" / "a" / "b" / "c.txt"), "c");
    EXPECT_EQ(read_file(tmp / "out" / "w" / "x" / "y.txt"), "y");
}

TEST(ExtractZip, UnsafeNamesAreSkippedAndTheRestExtracted) {
    TempDir tmp;
    std::vector<ZipFixtureEntry> entries;
    for (std::string name : {"../x.txt"s, "C:/x.txt"s, "/x.txt"s, "a/../../x.txt"s, "C:\\x.txt"s, "..\\x.txt"s,
                             "\\x.txt"s, "a\0b.txt"s, "d:x.txt"s})
        entries.push_back({.name = name, .data = "evil"});
    entries.push_back({.name = "a/../b.txt", .data = "b"});
    entries.push_back({.name = "./c/./d.txt", .data = "d"});
    auto dest = tmp / "deep" / "dest";
    ASSERT_TRUE(extract(tmp, entries, dest));
    auto files = tree_files(tmp.path());
    files.erase("a.zip");
    EXPECT_EQ(files, (std::map<std::string, std::string>{{"deep/dest/b.txt", "b"}, {"deep/dest/c/d.txt", "d"}}));
}

TEST(ExtractZip, LinksInsideTheDestinationNeverLeadOut) {
    TempDir tmp;
    auto dest = tmp / "dest";
    fs::create_directories(dest);
    fs::create_directories(tmp / "outside");
    fs::create_directory_symlink(tmp / "outside", dest / "link");
    // A name that only begins like the destination's is outside too.
    fs::create_directories(tmp / "dest2");
    fs::create_directory_symlink(tmp / "dest2", dest / "link2");
    write_file(tmp / "victim.txt", "keep");
    fs::create_symlink(tmp / "victim.txt", dest / "f.txt");

    // One that dangles, and one that leads to a folder inside.
    fs::create_directory_symlink(tmp / "not-there", dest / "gone");
    fs::create_directories(dest / "real");
    fs::create_directory_symlink("real", dest / "in");

    ASSERT_TRUE(extract(tmp, {{.name = "link/x.txt", .data = "evil"},
                              {.name = "link/y.txt", .data = "evil"},  // the same folder again
                              {.name = "link/a/b/z.txt", .data = "evil"},  // folders that are not there yet
                              {.name = "link/c/", .data = ""},
                              {.name = "link2/x.txt", .data = "evil"},
                              {.name = "link2/d/x.txt", .data = "evil"},
                              {.name = "gone/e/x.txt", .data = "evil"},
                              {.name = "in/n/x.txt", .data = "inside"},
                              {.name = "f.txt", .data = "new"},
                              {.name = "ok.txt", .data = "ok"}},
                        dest));
    // Skipped, and nothing at all made out there.
    EXPECT_EQ(count_entries(tmp / "outside"), 0u);
    EXPECT_EQ(count_entries(tmp / "dest2"), 0u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "not-there")));
    EXPECT_EQ(read_file(dest / "real" / "n" / "x.txt"), "inside");
    // The link at the target is replaced by a file; what it pointed at is left alone.
    EXPECT_FALSE(fs::is_symlink(dest / "f.txt"));
    EXPECT_EQ(read_file(dest / "f.txt"), "new");
    EXPECT_EQ(read_file(tmp / "victim.txt"), "keep");
    EXPECT_EQ(read_file(dest / "ok.txt"), "ok");
}

TEST(ExtractZip, SecondRunOverwritesAndLeavesOtherFilesAlone) {
    TempDir tmp;
    std::vector<ZipFixtureEntry> entries = {{.name = "cfg/a.toml", .data = "a=1", .method = 8}};
    ASSERT_TRUE(extract(tmp, entries, tmp / "out"));
    write_file(tmp / "out" / "cfg" / "a.toml", "changed by the player");
    write_file(tmp / "out" / "cfg" / "mine.toml", "mine");
    ASSERT_TRUE(extract(tmp, entries, tmp / "out"));
    EXPECT_EQ(read_file(tmp / "out" / "cfg" / "a.toml"), "a=1");
    EXPECT_EQ(read_file(tmp / "out" / "cfg" / "mine.toml"), "mine");
    EXPECT_EQ(count_entries(tmp / "out"), 3u);  // no temporary files left behind
}

// An empty folder at a file's name (a crash's or a hand's leftover) would fail every unpack: it gives
// way. One with something in it stays, and the unpack names the file it could not put there.
TEST(ExtractZip, AnEmptyFolderAtAFilesNameGivesWay) {
    TempDir tmp;
    const auto dest = tmp / "natives";
    fs::create_directories(dest / "liblwjgl.so");
    const std::vector<ZipFixtureEntry> entries = {{.name = "liblwjgl.so", .data = "native", .method = 8},
                                                  {.name = "libglfw.so", .data = "glfw"}};
    ASSERT_TRUE(extract(tmp, entries, dest));
    EXPECT_EQ(tree_files(dest), (std::map<std::string, std::string>{{"liblwjgl.so", "native"}, {"libglfw.so", "glfw"}}));

    fs::remove(dest / "libglfw.so");
    write_file(dest / "libglfw.so" / "kept", "x");
    auto done = extract(tmp, entries, dest);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), (tmp / "a.zip").string() + ": " + (dest / "libglfw.so").string() + ": Is a directory");
    EXPECT_EQ(read_file(dest / "libglfw.so" / "kept"), "x");
    EXPECT_TRUE(temp_files_in(dest).empty());
}

// Passing over: an entry that cannot be written for a cause that stays (a folder with something in it
// at its name, a file at its folder's name, data that does not check) costs that entry only; every
// other entry is written, and each one passed over is named as extract_zip would name it. A cause
// that may pass by itself (here a file size limit standing in for a full disk) still ends the run.
TEST(ExtractZip, EachEntryOnItsOwnPassesOverWhatCannotBeWritten) {
    TempDir tmp;
    const auto dest = tmp / "out";
    write_file(dest / "config" / "a.toml" / "kept", "x");
    write_file(dest / "kubejs", "a file at a folder's name");
    write_file(dest / "bad.txt", "old contents");
    const std::string large = sample_bytes(6 << 20, 5);
    write_file(tmp / "a.zip", make_zip({
                                  {.name = "0.txt", .data = "zero"},
                                  {.name = "config/a.toml", .data = "a", .method = 8},
                                  {.name = "kubejs/b.js", .data = "b"},
                                  {.name = "bad.txt", .data = "flipped", .crc = 1},
                                  {.name = "config/z.toml", .data = "z", .method = 8},
                                  {.name = "large.bin", .data = large, .method = 8},
                              }));
    const std::string archive = (tmp / "a.zip").string() + ": ";
    auto done = extract_zip_each(tmp / "a.zip", dest);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(*done, (std::vector<std::string>{
                         archive + (dest / "config" / "a.toml").string() + ": Is a directory",
                         archive + (dest / "kubejs").string() + ": Not a directory",
                         archive + "Invalid checksum",
                     }));
    for (const auto& failure : *done) EXPECT_TRUE(unpack_failure_lasts(failure)) << failure;
    EXPECT_EQ(tree_files(dest), (std::map<std::string, std::string>{
                                    {"0.txt", "zero"},
                                    {"config/a.toml/kept", "x"},
                                    {"kubejs", "a file at a folder's name"},
                                    {"bad.txt", "old contents"},
                                    {"config/z.toml", "z"},
                                    {"large.bin", large},
                                }));
    EXPECT_TRUE(temp_files_in(dest, SweepDepth::Tree).empty());

    fs::remove(dest / "large.bin");
    {
        FileSizeLimit full(4 << 20);
        done = extract_zip_each(tmp / "a.zip", dest);
    }
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), archive + (dest / "large.bin").string() + ": File too large");
    EXPECT_FALSE(unpack_failure_lasts(done.error()));
    EXPECT_FALSE(fs::exists(dest / "large.bin"));

    // An archive that does not open is the run's failure, whatever the entries.
    write_file(tmp / "a.zip", "not a zip");
    EXPECT_FALSE(extract_zip_each(tmp / "a.zip", dest));
}

// check_zip reads every entry to its end without writing anything: it tells an archive that is damaged
// from one that failed at the destination.
TEST(ExtractZip, CheckZipReadsEveryEntry) {
    TempDir tmp;
    write_file(tmp / "good.zip", make_zip({{.name = "a", .data = "aaa", .method = 8}, {.name = "d/"}, {.name = "b", .data = "b"}}));
    write_file(tmp / "bad.zip", make_zip({{.name = "a", .data = "aaa", .method = 8}, {.name = "b", .data = "b", .crc = 1}}));
    EXPECT_TRUE(check_zip(tmp / "good.zip"));
    auto bad = check_zip(tmp / "bad.zip");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), (tmp / "bad.zip").string() + ": Invalid checksum");
    EXPECT_FALSE(check_zip(tmp / "missing.zip"));
    EXPECT_EQ(count_entries(tmp.path()), 2u);
}

TEST(ExtractZip, WhichFailuresLast) {
    auto system = [](int error) { return "/a.zip: /g/x: " + std::generic_category().message(error); };
    const std::pair<std::string, bool> cases[] = {
        {system(EISDIR), true},
        {system(ENOTDIR), true},
        {system(EEXIST), true},
        {system(ENOTEMPTY), true},
        {system(EACCES), true},
        {system(EPERM), true},
        {system(ENAMETOOLONG), true},
        {system(ELOOP), true},
        {"/a.zip: Invalid checksum", true},
        {"Invalid checksum", true},
        {"/a.zip: invalid Zip archive: Corrupt Deflate data", true},
        {"invalid Zip archive: Truncated entry data", true},
        {"/a.zip: unsupported Zip archive: Compression method not supported", true},
        {system(ENOSPC), false},
        {system(EDQUOT), false},
        {system(EFBIG), false},
        {system(EIO), false},
        {system(EMFILE), false},
        {system(ENFILE), false},
        {system(ESTALE), false},
        {system(ETIMEDOUT), false},
        {system(EROFS), false},
        {system(ENOENT), false},
        {"/a.zip: Cannot allocate memory", false},
        {"/a.zip: out of memory", false},
        {"/a.zip: stopped", false},
        // Only the cause counts, not a name that reads like one.
        {"/a.zip: /g/Invalid checksum: No space left on device", false},
        {"/a.zip: /g/Is a directory/x: Input/output error", false},
    };
    for (const auto& [text, lasts] : cases) EXPECT_EQ(unpack_failure_lasts(text), lasts) << text;
}

// An error met at one entry's file (injected where it is created): a cause that lasts costs that entry
// alone; any other ends the run there, with the entries before it in place and none after it.
TEST(ExtractZip, AnErrorAtOneEntryEndsTheRunUnlessItLasts) {
    TempDir tmp;
    write_file(tmp / "a.zip", make_zip({
                                  {.name = "0.txt", .data = "zero"},
                                  {.name = "config/a.toml", .data = "a", .method = 8},
                                  {.name = "config/z.toml", .data = "z", .method = 8},
                                  {.name = "kubejs/b.js", .data = "b"},
                              }));
    const std::string archive = (tmp / "a.zip").string() + ": ";
    for (const int error : {EMFILE, ENFILE, ESTALE, ETIMEDOUT, ENOSPC, EIO, EACCES, EPERM, ENAMETOOLONG, ELOOP}) {
        const std::string text = std::generic_category().message(error);
        SCOPED_TRACE(text);
        const fs::path dest = tmp / "out";
        fs::remove_all(dest);
        Result<std::vector<std::string>> done;
        {
            OpenFault fault(dest / "config", error);
            done = extract_zip_each(tmp / "a.zip", dest);
            EXPECT_TRUE(fault.met());
        }
        const std::string failure = archive + (dest / "config" / "a.toml").string() + ": " + text;
        const bool lasts = error == EACCES || error == EPERM || error == ENAMETOOLONG || error == ELOOP;
        if (lasts) {
            ASSERT_TRUE(done) << done.error();
            EXPECT_EQ(*done, std::vector<std::string>{failure});
            EXPECT_EQ(tree_files(dest), (std::map<std::string, std::string>{
                                            {"0.txt", "zero"}, {"config/z.toml", "z"}, {"kubejs/b.js", "b"}}));
        } else {
            ASSERT_FALSE(done);
            EXPECT_EQ(done.error(), failure);
            EXPECT_EQ(tree_files(dest), (std::map<std::string, std::string>{{"0.txt", "zero"}}));
        }
        EXPECT_TRUE(temp_files_in(dest, SweepDepth::Tree).empty());
    }
}

// A file and, after it, a folder of the same name: the file is put in place before the folder would be
// made, so the folder's entries fail (a file stands at their folder's name) and cost themselves alone;
// every other entry is written, the entries in the file's group too.
TEST(ExtractZip, AFileAndALaterFolderOfOneNameCostTheFoldersEntriesOnly) {
    TempDir tmp;
    const auto dest = tmp / "out";
    write_file(tmp / "a.zip", make_zip({
                                  {.name = "config/w.toml", .data = "w"},
                                  {.name = "config/x", .data = "x", .method = 8},
                                  {.name = "config/x/y.toml", .data = "y", .method = 8},
                                  {.name = "config/x/deeper/v.toml", .data = "v"},
                                  {.name = "config/z.toml", .data = "z", .method = 8},
                              }));
    const std::string archive = (tmp / "a.zip").string() + ": ";
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        auto done = extract_zip_each(tmp / "a.zip", dest);
        ASSERT_TRUE(done) << done.error();
        EXPECT_EQ(done->size(), 2u);
        for (const auto& failure : *done) {
            EXPECT_TRUE(failure.starts_with(archive + (dest / "config" / "x").string())) << failure;
            EXPECT_TRUE(unpack_failure_lasts(failure)) << failure;
        }
        EXPECT_EQ(tree_files(dest), (std::map<std::string, std::string>{
                                        {"config/w.toml", "w"}, {"config/x", "x"}, {"config/z.toml", "z"}}));
        EXPECT_TRUE(temp_files_in(dest, SweepDepth::Tree).empty());
    }
    // extract_zip stops at the first of them, the file in place.
    fs::remove_all(dest);
    auto stopped = extract_zip(tmp / "a.zip", dest);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(tree_files(dest), (std::map<std::string, std::string>{{"config/w.toml", "w"}, {"config/x", "x"}}));
}

// Entries named like another entry with ".tmp" or ".part" added, and a player's file named that way
// beside an entry, each keep their own bytes: the temporary files are never named after a target.
TEST(ExtractZip, NamesThatExtendEachOtherKeepTheirOwnBytes) {
    TempDir tmp;
    auto dest = tmp / "out";
    fs::create_directories(dest / "config");
    write_file(dest / "config" / "keep.txt.tmp", "the player's");
    const std::vector<ZipFixtureEntry> entries = {
        {.name = "y.tmp", .data = "bytes of y.tmp"},
        {.name = "y", .data = "bytes of y", .method = 8},
        {.name = "x.jar", .data = "bytes of x.jar"},
        {.name = "x.jar.part", .data = "bytes of x.jar.part", .method = 8},
        {.name = "config/keep.txt", .data = "from the pack"},
    };
    ASSERT_TRUE(extract(tmp, entries, dest));
    EXPECT_EQ(tree_files(dest), (std::map<std::string, std::string>{
                                    {"y.tmp", "bytes of y.tmp"},
                                    {"y", "bytes of y"},
                                    {"x.jar", "bytes of x.jar"},
                                    {"x.jar.part", "bytes of x.jar.part"},
                                    {"config/keep.txt", "from the pack"},
                                    {"config/keep.txt.tmp", "the player's"},
                                }));
    EXPECT_TRUE(temp_files_in(dest).empty());
}

TEST(ExtractZip, FirstFailureStopsTheRunAfterEarlierEntries) {
    struct Case { ZipFixtureEntry bad; std::string error; };
    const Case cases[] = {
        {{.name = "2.txt", .data = "secret", .flags = 0x801}, "unsupported Zip archive: Password required to decrypt file"},
        {{.name = "2.txt", .data = "imploded", .method = 6, .raw = "??"}, "unsupported Zip archive: Compression method not supported"},
        {{.name = "2.txt", .data = "flipped", .crc = 1}, "Invalid checksum"},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        auto dest = tmp / "out";
        write_file(dest / "2.txt", "old contents");
        auto done = extract(tmp, {{.name = "1.txt", .data = "one"}, c.bad, {.name = "3.txt", .data = "three"}}, dest);
        ASSERT_FALSE(done) << c.error;
        EXPECT_EQ(done.error(), (tmp / "a.zip").string() + ": " + c.error);
        EXPECT_EQ(read_file(dest / "1.txt"), "one");
        EXPECT_FALSE(fs::exists(dest / "3.txt"));
        // A failed entry leaves the file at its name as it was, and no partial or temporary file.
        EXPECT_EQ(read_file(dest / "2.txt"), "old contents");
        EXPECT_EQ(count_entries(dest), 2u) << c.error;
    }
}

// A failure names the archive, then the file it was writing.
TEST(ExtractZip, SystemFaultsCarryTheSystemText) {
    as_unprivileged_user([] {
        TempDir tmp;
        fs::create_directories(tmp / "ro");
        fs::permissions(tmp / "ro", fs::perms::owner_read | fs::perms::owner_exec);
        auto done = extract(tmp, {{.name = "x.txt", .data = "x"}}, tmp / "ro");
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error(),
                  (tmp / "a.zip").string() + ": " + (tmp / "ro" / "x.txt").string() + ": Permission denied");
    });
}

// Unpacked files are put in place in groups; entries still apply in archive order.
TEST(ExtractZip, ALaterEntryOfTheSameNameWins) {
    TempDir tmp;
    auto dest = tmp / "out";
    ASSERT_TRUE(extract(tmp, {{.name = "a.txt", .data = "first"}, {.name = "b.txt", .data = "b"},
                              {.name = "a.txt", .data = "second", .method = 8}}, dest));
    EXPECT_EQ(read_file(dest / "a.txt"), "second");
    EXPECT_EQ(read_file(dest / "b.txt"), "b");
    EXPECT_EQ(count_entries(dest), 2u);

    // Across groups: the first "dup" ends a group (1,024 files) and is still being flushed with it
    // when the second comes.
    std::vector<ZipFixtureEntry> many;
    for (int i = 0; i < 1023; ++i) many.push_back({.name = "f/" + std::to_string(i), .data = std::to_string(i)});
    many.push_back({.name = "dup", .data = "first"});
    many.push_back({.name = "dup", .data = "last"});
    for (int i = 1023; i < 2100; ++i) many.push_back({.name = "f/" + std::to_string(i), .data = std::to_string(i)});
    auto large = tmp / "large";
    ASSERT_TRUE(extract(tmp, many, large));
    EXPECT_EQ(read_file(large / "dup"), "last");
    EXPECT_EQ(read_file(large / "f/2099"), "2099");
    EXPECT_EQ(count_entries(large), 2102u);  // "dup", "f" and its files: no temporary file left
}

// Entries decode several at once, yet apply in archive order: the entries after a large one still
// being decoded wait for it, and when it fails nothing of theirs stays, not even their folders.
TEST(ExtractZip, EntriesDecodedAtOnceApplyInArchiveOrder) {
    const std::string large = sample_bytes(16 << 20, 1);
    std::vector<ZipFixtureEntry> entries;
    std::map<std::string, std::string> before_large;
    for (int i = 0; i < 20; ++i) {
        entries.push_back({.name = "a/" + std::to_string(i), .data = "a" + std::to_string(i), .method = 8});
        before_large["a/" + std::to_string(i)] = "a" + std::to_string(i);
    }
    entries.push_back({.name = "dup", .data = large, .method = 8});
    for (int i = 0; i < 300; ++i)
        entries.push_back({.name = "b/c/" + std::to_string(i), .data = std::to_string(i), .method = uint16_t(i % 2 ? 8 : 0)});
    entries.push_back({.name = "x.lzma", .data = "lzma", .method = 14});  // decoded alone
    entries.push_back({.name = "dup", .data = "last"});

    TempDir tmp;
    ASSERT_TRUE(extract(tmp, entries, tmp / "ok"));
    auto files = tree_files(tmp / "ok");
    EXPECT_EQ(files.size(), 20u + 300u + 2u);
    EXPECT_EQ(files["dup"], "last");
    EXPECT_EQ(files["x.lzma"], "lzma");
    EXPECT_EQ(files["b/c/299"], "299");
    EXPECT_EQ(count_entries(tmp / "ok"), 20u + 300u + 2u + 3u);  // and "a", "b", "b/c": no temporary file

    entries[20].crc = 1;
    auto done = extract(tmp, entries, tmp / "failed");
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), (tmp / "a.zip").string() + ": Invalid checksum");
    EXPECT_EQ(tree_files(tmp / "failed"), before_large);
    EXPECT_FALSE(fs::exists(tmp / "failed" / "b"));
    EXPECT_EQ(count_entries(tmp / "failed"), 21u);  // "a" and its files
}

// A large entry is written by a thread beside the decoding: a write that fails there (the disk full
// part-way) fails the run with the system's text, and neither the entry nor a temporary file is left;
// the entry before it stays in place.
TEST(ExtractZip, ALargeEntryThatCannotBeWrittenLeavesNothing) {
    TempDir tmp;
    const std::string large = sample_bytes(12 << 20, 3);
    write_file(tmp / "a.zip", make_zip({{.name = "1.txt", .data = "one"}, {.name = "big", .data = large, .method = 8}}));
    const fs::path dest = tmp / "out";
    write_file(dest / "big", "old");
    Status done;
    {
        FileSizeLimit full(4 << 20);
        done = extract_zip(tmp / "a.zip", dest);
    }
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), (tmp / "a.zip").string() + ": " + (dest / "big").string() + ": File too large");
    EXPECT_EQ(read_file(dest / "1.txt"), "one");
    EXPECT_EQ(read_file(dest / "big"), "old");
    EXPECT_EQ(count_entries(dest), 2u);
    ASSERT_TRUE(extract_zip(tmp / "a.zip", dest));
    EXPECT_EQ(read_file(dest / "big"), large);
}
