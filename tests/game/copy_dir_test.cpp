/*
 * Tests copy_dir on trees built under a TempDir: a missing source, merging into a destination that
 * already holds files, failures that carry the system's text, a destination inside its own source,
 * symbolic links on either side, a file size limit that cuts one file short, and the launcher's
 * temporary files. The tests expect a destination file to be replaced only when its length
 * differs, and nothing there to be deleted. Each result is compared through tree(), a sorted list
 * of every entry relative to the root.
 */
#include "game/copy_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Every entry below root, as sorted relative texts (folders end in "/").
std::vector<std::string> tree(const fs::path& root) {
    std::vector<std::string> out;
    // The iterator does not follow links to folders, so a linked folder shows up as a single entry
    // and is not walked.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = fs::relative(it->path(), root).string();
        // is_directory follows a link, so the is_symlink check keeps a link to a folder from
        // getting the "/" that marks a real folder.
        if (it->is_directory() && !it->is_symlink()) rel += "/";
        out.push_back(rel);
    }
    // Sorting makes the comparison independent of the order the file system lists entries in.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(CopyDir, MissingSourceSucceedsAndCreatesNothing) {
    TempDir tmp;
    // A missing source counts as success, and the destination is not created either.
    EXPECT_TRUE(copy_dir(tmp / "absent", tmp / "out").has_value());
    EXPECT_FALSE(fs::exists(tmp / "out"));
}

TEST(CopyDir, AddsAndReplacesByLengthAndNeverDeletes) {
    TempDir tmp;
    // The destination sits three levels below folders that do not exist yet, so copy_dir has to
    // create the whole chain.
    const fs::path src = tmp / "src", dst = tmp / "a" / "b" / "dst";
    write_file(src / "top.txt", "top");
    write_file(src / "same.txt", "new!");
    write_file(src / "longer.txt", "new content");
    write_file(src / "sub" / "deep" / "file.bin", std::string("\0\1\2", 3));
    fs::create_directories(src / "empty");
    write_file(dst / "same.txt", "old!");   // same length: kept, whatever it holds
    write_file(dst / "longer.txt", "old");  // other length: replaced
    write_file(dst / "extra.txt", "mine");  // not in the source: kept

    ASSERT_TRUE(copy_dir(src, dst).has_value());

    EXPECT_EQ(tree(dst), (std::vector<std::string>{"empty/", "extra.txt", "longer.txt", "same.txt", "sub/",
                                                   "sub/deep/", "sub/deep/file.bin", "top.txt"}));
    EXPECT_EQ(read_file(dst / "same.txt"), "old!");
    EXPECT_EQ(read_file(dst / "longer.txt"), "new content");
    EXPECT_EQ(read_file(dst / "extra.txt"), "mine");
    EXPECT_EQ(read_file(dst / "sub" / "deep" / "file.bin"), std::string("\0\1\2", 3));
}

TEST(CopyDir, FolderThatCannotBeCreatedEndsTheCopyWithTheSystemText) {
    TempDir tmp;
    const fs::path src = tmp / "src", dst = tmp / "dst";
    write_file(src / "blocked" / "inner.txt", "x");
    // A regular file stands where the source's "blocked" folder must go, so creating that folder
    // fails; the file itself must come out unchanged.
    write_file(dst / "blocked", "a file where the folder must go");

    auto copied = copy_dir(src, dst);
    ASSERT_FALSE(copied.has_value());
    EXPECT_FALSE(copied.error().empty());
    EXPECT_EQ(read_file(dst / "blocked"), "a file where the folder must go");

    // The destination itself standing as a file fails the same way, before anything is listed.
    write_file(tmp / "file-dst", "x");
    EXPECT_FALSE(copy_dir(src, tmp / "file-dst").has_value());
}

TEST(CopyDir, DestinationInsideTheSourceHoldsExactlyOneCopy) {
    TempDir tmp;
    const fs::path src = tmp / "game";
    write_file(src / "options.txt", "o");
    write_file(src / "mods" / "a.jar", "jar");
    // The destination lies inside the source, so a walk that picked up new entries would copy the
    // backup into itself. The expected tree has no "mods/backup", and a second run leaves it the
    // same.
    const fs::path dst = src / "mods" / "backup";

    ASSERT_TRUE(copy_dir(src, dst).has_value());
    EXPECT_EQ(tree(dst), (std::vector<std::string>{"mods/", "mods/a.jar", "options.txt"}));
    // A second run (the destination now full) changes nothing.
    ASSERT_TRUE(copy_dir(src, dst).has_value());
    EXPECT_EQ(tree(dst), (std::vector<std::string>{"mods/", "mods/a.jar", "options.txt"}));
}

TEST(CopyDir, LinksToFoldersAreNotFollowedLinksToFilesAreCopied) {
    TempDir tmp;
    const fs::path src = tmp / "src", dst = tmp / "dst";
    write_file(src / "sub" / "real.txt", "real");
    write_file(tmp / "outside" / "big.txt", "outside");
    fs::create_directory_symlink(src, src / "sub" / "loop");      // a cycle
    fs::create_directory_symlink(tmp / "outside", src / "away");  // a foreign tree
    fs::create_symlink(src / "sub" / "real.txt", src / "alias.txt");
    // The expected tree has no "loop", "away" or "dangling": links to folders and a link to
    // nothing are skipped, while alias.txt arrives as a regular file holding its target's bytes.
    fs::create_symlink(tmp / "nowhere", src / "dangling");

    ASSERT_TRUE(copy_dir(src, dst).has_value());
    EXPECT_EQ(tree(dst), (std::vector<std::string>{"alias.txt", "sub/", "sub/real.txt"}));
    EXPECT_FALSE(fs::is_symlink(dst / "alias.txt"));
    EXPECT_EQ(read_file(dst / "alias.txt"), "real");
}

TEST(CopyDir, ReplacesALinkAtTheDestinationInsteadOfWritingThroughIt) {
    TempDir tmp;
    const fs::path src = tmp / "src", dst = tmp / "dst";
    write_file(src / "config.txt", "from the source");
    write_file(tmp / "precious.txt", "keep");
    fs::create_directories(dst);
    // Writing through this link would overwrite precious.txt, so the copy has to replace the link
    // itself.
    fs::create_symlink(tmp / "precious.txt", dst / "config.txt");

    ASSERT_TRUE(copy_dir(src, dst).has_value());
    EXPECT_EQ(read_file(tmp / "precious.txt"), "keep");
    EXPECT_FALSE(fs::is_symlink(dst / "config.txt"));
    EXPECT_EQ(read_file(dst / "config.txt"), "from the source");
}

TEST(CopyDir, AFileThatCannotBeCopiedIsReportedAfterTheRest) {
    TempDir tmp;
    const fs::path src = tmp / "src", dst = tmp / "dst";
    write_file(src / "a" / "big.bin", std::string(64 * 1024, 'b'));
    write_file(src / "b" / "small.txt", "s");
    write_file(src / "runtime" / "bin" / "java", "#!/bin/sh\n");
    fs::permissions(src / "runtime" / "bin" / "java", fs::perms(0755));
    Status copied;
    {
        // The limit is scoped to this block, so the retry below runs without it. At 4096 bytes it
        // stops the 64 KiB file with EFBIG, while the small file and the script fit.
        FileSizeLimit full_disk(4096);
        copied = copy_dir(src, dst);
    }
    // A short copy is not a whole one: the caller learns which file is missing and why.
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error(), (dst / "a" / "big.bin").string() + ": " + std::strerror(EFBIG));
    EXPECT_FALSE(fs::exists(dst / "a" / "big.bin"));
    EXPECT_EQ(read_file(dst / "b" / "small.txt"), "s");
    // Permission bits travel with the file: a runtime in the game folder stays runnable.
    EXPECT_EQ(fs::status(dst / "runtime" / "bin" / "java").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);

    // big.bin is absent after the failed run, so this run copies it whole.
    ASSERT_TRUE(copy_dir(src, dst).has_value());
    EXPECT_EQ(read_file(dst / "a" / "big.bin"), std::string(64 * 1024, 'b'));
}

TEST(CopyDir, TheLaunchersTemporaryFilesAreNeverCopied) {
    TempDir tmp;
    const fs::path src = tmp / "src", dst = tmp / "dst";
    // Of a running write (this process) and of a killed one, at the top and below; a name that only
    // looks like one is the player's file and is copied.
    const std::string live = ".velmoran-tmp-" + std::to_string(::getpid()) + "-" + std::string(32, 'a');
    const std::string killed = ".velmoran-tmp-999999-" + std::string(32, 'b');
    write_file(src / live, "half a skin");
    write_file(src / "skins" / killed, "half a skin");
    write_file(src / "skins" / "steve.png", "png");
    write_file(src / ".velmoran-tmp-notes", "the player's");
    ASSERT_TRUE(copy_dir(src, dst));
    EXPECT_EQ(tree(dst), (std::vector<std::string>{".velmoran-tmp-notes", "skins/", "skins/steve.png"}));
}
