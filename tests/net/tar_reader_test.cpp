#include "core/safe_path.h"
#include "net/tar_reader.h"
#include "support/archive_tools.h"
#include "support/temp_dir.h"
#include "support/temp_files.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace fs = std::filesystem;

namespace {

struct TarEntry {
    std::string name;
    char type = '0';  // '0' file, '1' hard link, '2' symbolic link, '5' folder, '3' device
    unsigned mode = 0644;
    std::string data;
    std::string link;
};

// A ustar archive written by hand, so that names no archiver would write can be tested.
std::string make_tar_gz(const std::vector<TarEntry>& entries) {
    std::string tar;
    for (const auto& e : entries) {
        char h[512] = {};
        std::memcpy(h, e.name.data(), std::min<size_t>(e.name.size(), 100));
        std::snprintf(h + 100, 8, "%07o", e.mode);
        std::snprintf(h + 108, 8, "%07o", 0);
        std::snprintf(h + 116, 8, "%07o", 0);
        std::snprintf(h + 124, 12, "%011o", static_cast<unsigned>(e.data.size()));
        std::snprintf(h + 136, 12, "%011o", 0);
        h[156] = e.type;
        std::memcpy(h + 157, e.link.data(), std::min<size_t>(e.link.size(), 100));
        std::memcpy(h + 257, "ustar", 6);
        std::memcpy(h + 263, "00", 2);
        std::memset(h + 148, ' ', 8);
        unsigned sum = 0;
        for (unsigned char c : h) sum += c;
        std::snprintf(h + 148, 8, "%06o", sum);
        tar.append(h, 512);
        tar += e.data;
        tar.append((512 - e.data.size() % 512) % 512, '\0');
    }
    tar.append(1024, '\0');

    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);  // gzip wrapper
    std::string out(deflateBound(&z, tar.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(tar.data());
    z.avail_in = static_cast<uInt>(tar.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Writes the entries as "a.tar.gz" in tmp and unpacks it into dest.
Status unpack(const TempDir& tmp, const std::vector<TarEntry>& entries, const fs::path& dest) {
    write_file(tmp / "a.tar.gz", make_tar_gz(entries));
    return extract_tar_gz(tmp / "a.tar.gz", dest);
}

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 0777;
}

}  // namespace

TEST(TarReader, UnpacksARuntimeArchiveOfBsdtar) {
    if (!have_tool("bsdtar")) GTEST_SKIP() << "bsdtar is not installed (scripts/setup installs it)";
    TempDir tmp;
    auto top = tmp / "src" / "jdk-21.0.5+11-jre";
    write_file(top / "bin" / "java", "#!/bin/sh\n");
    fs::permissions(top / "bin" / "java", fs::perms(0755));
    write_file(top / "lib" / "server" / "libjvm.so", sample_bytes(300000, 9));
    write_file(top / "legal" / "java.base" / "LICENSE", "license");
    fs::create_directories(top / "legal" / "java.xml");
    fs::create_symlink("../java.base/LICENSE", top / "legal" / "java.xml" / "LICENSE");
    fs::create_directories(top / "conf" / "empty");
    ASSERT_TRUE(run_tool("cd " + (tmp / "src").string() + " && bsdtar -czf ../jre.tar.gz jdk-21.0.5+11-jre"));

    auto dest = tmp / "runtime" / "jre21-extract";
    auto done = extract_tar_gz(tmp / "jre.tar.gz", dest);
    ASSERT_TRUE(done) << done.error();
    auto out = dest / "jdk-21.0.5+11-jre";
    EXPECT_EQ(tree_files(tmp / "src" / "jdk-21.0.5+11-jre"), tree_files(out));
    EXPECT_EQ(mode_of(out / "bin" / "java") & 0100, 0100u);
    EXPECT_EQ(mode_of(out / "lib" / "server" / "libjvm.so") & 0111, 0u);
    EXPECT_TRUE(fs::is_symlink(out / "legal" / "java.xml" / "LICENSE"));
    EXPECT_EQ(read_file(out / "legal" / "java.xml" / "LICENSE"), "license");
    EXPECT_TRUE(fs::is_directory(out / "conf" / "empty"));
}

TEST(TarReader, SkipsNamesAndLinksThatLeadOut) {
    TempDir tmp;
    write_file(tmp / "victim.txt", "keep");
    auto dest = tmp / "dest";
    fs::create_directories(dest);
    fs::create_directory_symlink(tmp.path(), dest / "planted");
    std::vector<TarEntry> entries = {
        {.name = "../x.txt", .data = "evil"},
        {.name = "/abs.txt", .data = "evil"},
        {.name = "a/../../x.txt", .data = "evil"},
        {.name = "C:\\x.txt", .data = "evil"},
        {.name = "planted/victim.txt", .data = "evil"},
        {.name = "planted/made/here/x.txt", .data = "evil"},  // folders that are not there yet
        {.name = "planted/folder/inner/", .type = '5'},
        {.name = "jre/up", .type = '2', .link = "../../victim.txt"},
        {.name = "jre/abs", .type = '2', .link = "/etc/passwd"},
        {.name = "jre/dev", .type = '3'},
        {.name = "jre/bin/java", .mode = 0755, .data = "java"},
        {.name = "jre/lib/a.so", .data = "so"},
        {.name = "jre/lib/same.so", .type = '1', .link = "jre/lib/a.so"},
        {.name = "jre/legal/l", .type = '2', .link = "../lib/a.so"},
        {.name = "jre/lib/a.so", .data = "so2"},  // a later entry replaces an earlier one
    };
    auto done = unpack(tmp, entries, dest);
    ASSERT_TRUE(done) << done.error();

    EXPECT_EQ(read_file(tmp / "victim.txt"), "keep");
    EXPECT_FALSE(fs::exists(tmp / "made"));
    EXPECT_FALSE(fs::exists(tmp / "folder"));
    EXPECT_FALSE(fs::exists(tmp / "x.txt"));
    EXPECT_FALSE(fs::exists(fs::path("/abs.txt")));
    EXPECT_FALSE(fs::is_symlink(dest / "jre" / "up"));
    EXPECT_FALSE(fs::is_symlink(dest / "jre" / "abs"));
    EXPECT_FALSE(fs::exists(dest / "jre" / "dev"));
    EXPECT_EQ(read_file(dest / "jre" / "bin" / "java"), "java");
    EXPECT_EQ(mode_of(dest / "jre" / "bin" / "java") & 0100, 0100u);
    EXPECT_EQ(read_file(dest / "jre" / "lib" / "same.so"), "so");  // a copy, not a shared file
    EXPECT_EQ(read_file(dest / "jre" / "lib" / "a.so"), "so2");
    EXPECT_EQ(read_file(dest / "jre" / "legal" / "l"), "so2");
}

// Links are judged by where they really lead once made: through links unpacked before them, and
// whatever a later entry replaces. A name in the archive that reads as inside is not enough.
TEST(TarReader, LinkChainsStayInside) {
    struct Case {
        const char* what;
        std::vector<TarEntry> entries;
        std::vector<std::string> kept;  // links that must be made
    };
    const Case cases[] = {
        {"a link to its own folder, then a climb through it",
         {{.name = "a/b", .type = '2', .link = "."}, {.name = "a/b/l", .type = '2', .link = "../../escaped"}},
         {"a/b"}},
        {"a climb after a link whose target a later entry changes",
         {{.name = "d/e/", .type = '5'}, {.name = "x", .type = '2', .link = "d/e"},
          {.name = "l", .type = '2', .link = "x/../q"}, {.name = "x", .type = '2', .link = "."}},
         {"x"}},
        {"a climb after a name that a later entry makes a link",
         {{.name = "d/l", .type = '2', .link = "y/../../q"}, {.name = "d/y", .type = '2', .link = "."}},
         {"d/y"}},
        {"a link into a link that climbs",
         {{.name = "d/up", .type = '2', .link = ".."}, {.name = "d/l", .type = '2', .link = "up/../escaped"}},
         {"d/up"}},
        {"links that stay inside",
         {{.name = "j/legal/base/LICENSE", .data = "l"}, {.name = "j/legal/xml/LICENSE", .type = '2', .link = "../base/LICENSE"},
          {.name = "j/lib/up", .type = '2', .link = "../legal"}, {.name = "j/l2", .type = '2', .link = "lib/up/base/LICENSE"},
          {.name = "j/later", .type = '2', .link = "not/yet/there"}},
         {"j/legal/xml/LICENSE", "j/lib/up", "j/l2", "j/later"}},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        auto dest = tmp / "dest";
        auto done = unpack(tmp, c.entries, dest);
        ASSERT_TRUE(done) << c.what << ": " << done.error();
        auto root = fs::canonical(dest);
        for (const auto& e : fs::recursive_directory_iterator(dest)) {
            if (!e.is_symlink()) continue;
            // One step through the link itself (it may dangle), then whatever exists beyond it.
            std::error_code ec;
            auto real = fs::weakly_canonical(fs::canonical(e.path().parent_path()) / fs::read_symlink(e.path()), ec);
            EXPECT_TRUE(ec || is_inside(root, real)) << c.what << ": " << e.path() << " leads to " << real;
        }
        for (const auto& name : c.kept) EXPECT_TRUE(fs::is_symlink(dest / name)) << c.what << ": " << name;
        std::vector<std::string> beside;
        for (const auto& e : fs::directory_iterator(tmp.path())) beside.push_back(e.path().filename().string());
        std::sort(beside.begin(), beside.end());
        EXPECT_EQ(beside, (std::vector<std::string>{"a.tar.gz", "dest"})) << c.what;
    }
}

// A hard link may name a symbolic link (archivers write a second name of a link that way): it becomes
// a link with the same text, by the rule of every link, as seen from its own folder; the entries after
// it are unpacked.
TEST(TarReader, AHardLinkToASymbolicLinkBecomesALink) {
    TempDir tmp;
    auto dest = tmp / "dest";
    auto done = unpack(tmp,
                       {{.name = "jdk/sub/x.txt", .data = "x"},
                        {.name = "jdk/l_in", .type = '2', .link = "sub"},
                        {.name = "jdk/h_sym", .type = '1', .link = "jdk/l_in"},
                        // The same text read from a folder deeper down leads nowhere outside, from the
                        // top it would: skipped there, and the run goes on.
                        {.name = "jdk/up", .type = '2', .link = "../jdk/sub"},
                        {.name = "jdk/deep/h_up", .type = '1', .link = "jdk/up"},
                        {.name = "h_top", .type = '1', .link = "jdk/up"},
                        {.name = "jdk/after.txt", .data = "after"}},
                       dest);
    ASSERT_TRUE(done) << done.error();
    ASSERT_TRUE(fs::is_symlink(dest / "jdk/h_sym"));
    EXPECT_EQ(fs::read_symlink(dest / "jdk/h_sym"), "sub");
    EXPECT_EQ(read_file(dest / "jdk/h_sym/x.txt"), "x");
    ASSERT_TRUE(fs::is_symlink(dest / "jdk/deep/h_up"));
    EXPECT_EQ(fs::read_symlink(dest / "jdk/deep/h_up"), "../jdk/sub");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dest / "h_top")));
    EXPECT_EQ(read_file(dest / "jdk/after.txt"), "after");
    EXPECT_TRUE(temp_files_in(dest).empty());
}

// A hard link stands for a copy of an earlier entry: when that entry is not there (skipped as leading
// out, never in the archive, or the link's own name) the hard link is skipped too, and the entries
// after it are unpacked.
TEST(TarReader, AHardLinkToAnEntryThatIsNotThereIsSkipped) {
    struct Case {
        const char* what;
        std::vector<TarEntry> entries;  // followed by the hard link "jre/h" and "jre/after.txt"
        const char* link;               // what "jre/h" names
    } cases[] = {
        {"a link that leaves by an absolute name",
         {{.name = "jre/out", .type = '2', .link = "/etc"}},
         "jre/out"},
        {"a link that leaves by \"..\"", {{.name = "jre/out", .type = '2', .link = "../../up"}}, "jre/out"},
        {"a device", {{.name = "jre/dev", .type = '3'}}, "jre/dev"},
        {"an entry the archive never had", {}, "jre/missing"},
        {"an entry below a file", {{.name = "jre/file", .data = "f"}}, "jre/file/inner"},
        {"its own name", {}, "jre/h"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        auto entries = c.entries;
        entries.push_back({.name = "jre/h", .type = '1', .link = c.link});
        entries.push_back({.name = "jre/after.txt", .data = "after"});
        auto done = unpack(tmp, entries, tmp / "dest");
        ASSERT_TRUE(done) << done.error();
        EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "dest/jre/h")));
        EXPECT_EQ(read_file(tmp / "dest/jre/after.txt"), "after");
        EXPECT_TRUE(temp_files_in(tmp / "dest").empty());
    }
}

// An unpack that fails names the archive, then the file or folder it was writing.
TEST(TarReader, AFailureNamesTheEntryItWasWriting) {
    as_unprivileged_user([] {
        TempDir tmp;
        const auto dest = tmp / "dest";
        fs::create_directories(dest / "ro");
        fs::permissions(dest / "ro", fs::perms::owner_read | fs::perms::owner_exec);
        const auto archive = (tmp / "a.tar.gz").string();
        struct Case {
            TarEntry entry;
            fs::path where;
        } cases[] = {
            {{.name = "ro/file", .data = "x"}, dest / "ro/file"},
            {{.name = "ro/folder/", .type = '5'}, dest / "ro/folder"},
            {{.name = "ro/link", .type = '2', .link = "file"}, dest / "ro/link"},
            {{.name = "ro/sub/file", .data = "x"}, dest / "ro/sub"},
        };
        for (const auto& c : cases) {
            auto done = unpack(tmp, {{.name = "first", .data = "1"}, c.entry}, dest);
            ASSERT_FALSE(done) << c.entry.name;
            EXPECT_EQ(done.error(), archive + ": " + c.where.string() + ": Permission denied");
            EXPECT_EQ(read_file(dest / "first"), "1");
        }
    });
}

TEST(TarReader, ReportsBrokenArchives) {
    TempDir tmp;
    auto missing = extract_tar_gz(tmp / "none.tar.gz", tmp / "out");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), (tmp / "none.tar.gz").string() + ": No such file or directory");

    // Large enough that the cut falls well inside the file's data, past what the first header reads.
    std::string good = make_tar_gz({{.name = "a/big", .data = sample_bytes(2000000, 3)}});
    write_file(tmp / "cut.tar.gz", good.substr(0, good.size() / 2));
    auto cut = extract_tar_gz(tmp / "cut.tar.gz", tmp / "out");
    ASSERT_FALSE(cut);
    // Broken off inside a file's data: the file being written is named too.
    EXPECT_TRUE(cut.error().starts_with((tmp / "cut.tar.gz").string() + ": " + (tmp / "out" / "a" / "big").string() +
                                        ": invalid tar archive: "))
        << cut.error();
    EXPECT_FALSE(fs::exists(tmp / "out" / "a" / "big"));  // nothing half-written under its name

    write_file(tmp / "junk.tar.gz", std::string(3000, 'j'));
    auto junk = extract_tar_gz(tmp / "junk.tar.gz", tmp / "out2");
    ASSERT_FALSE(junk);
    EXPECT_TRUE(junk.error().starts_with((tmp / "junk.tar.gz").string() + ": invalid tar archive: ")) << junk.error();
}

// Unpacked files are put in place in groups; entries still apply in archive order, and a link or a
// later entry sees what the earlier ones wrote.
TEST(TarReader, EntriesApplyInArchiveOrder) {
    struct Case {
        const char* what;
        std::vector<TarEntry> entries;
        const char* link;  // "x" must be a link to this, or a file holding `data`
        const char* data;
    } cases[] = {
        {"file twice", {{.name = "x", .data = "one"}, {.name = "x", .data = "two"}}, nullptr, "two"},
        {"file, then a link of that name",
         {{.name = "x", .data = "one"}, {.name = "t", .data = "target"}, {.name = "x", .type = '2', .link = "t"}},
         "t", "target"},
        {"link, then a file of that name",
         {{.name = "t", .data = "target"}, {.name = "x", .type = '2', .link = "t"}, {.name = "x", .data = "file"}},
         nullptr, "file"},
        {"file, then a hard link to it",
         {{.name = "y", .data = "shared"}, {.name = "x", .type = '1', .link = "y"}}, nullptr, "shared"},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        auto dest = tmp / "out";
        auto done = unpack(tmp, c.entries, dest);
        ASSERT_TRUE(done) << c.what << ": " << done.error();
        if (c.link) {
            ASSERT_TRUE(fs::is_symlink(dest / "x")) << c.what;
            EXPECT_EQ(fs::read_symlink(dest / "x"), fs::path(c.link)) << c.what;
        } else {
            EXPECT_FALSE(fs::is_symlink(dest / "x")) << c.what;
        }
        EXPECT_EQ(read_file(dest / "x"), c.data) << c.what;
        EXPECT_TRUE(temp_files_in(dest).empty()) << c.what;
    }
}

// Entries named like another entry with ".tmp" or ".part" added, and a player's file named that way
// beside an entry, each keep their own bytes: the temporary files (of links too) are never named after
// a target.
TEST(TarReader, NamesThatExtendEachOtherKeepTheirOwnBytes) {
    TempDir tmp;
    auto dest = tmp / "out";
    fs::create_directories(dest / "config");
    write_file(dest / "config" / "keep.txt.tmp", "the player's");
    write_file(dest / "l.tmp", "the player's too");
    ASSERT_TRUE(unpack(tmp,
                       {{.name = "y.tmp", .data = "bytes of y.tmp"},
                        {.name = "y", .data = "bytes of y"},
                        {.name = "x.jar", .data = "bytes of x.jar"},
                        {.name = "x.jar.part", .data = "bytes of x.jar.part"},
                        {.name = "config/keep.txt", .data = "from the pack"},
                        {.name = "l", .type = '2', .link = "y"}},
                       dest));
    EXPECT_EQ(tree_files(dest), (std::map<std::string, std::string>{
                                    {"y.tmp", "bytes of y.tmp"},
                                    {"y", "bytes of y"},
                                    {"x.jar", "bytes of x.jar"},
                                    {"x.jar.part", "bytes of x.jar.part"},
                                    {"config/keep.txt", "from the pack"},
                                    {"config/keep.txt.tmp", "the player's"},
                                    {"l.tmp", "the player's too"},
                                }));
    EXPECT_EQ(fs::read_symlink(dest / "l"), fs::path("y"));
    EXPECT_TRUE(temp_files_in(dest).empty());
}
