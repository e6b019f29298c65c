// The built-in pictures and default skin, and the repair step that puts them in place.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

#include "net/zip_reader.h"
#include "personal/builtin_assets.h"
#include "personal/personal_commands.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/zip_writer.h"

namespace fs = std::filesystem;

namespace {

// Copies the embedded bytes into a std::string so that substr and comparisons with literals can be
// used.
std::string as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Reads a big-endian 32-bit value at the offset, the way a PNG header stores width and height.
// Each char goes through uint8_t first so that negative chars do not sign-extend into the upper
// bits.
std::uint32_t be32(const std::string& s, std::size_t at) {
    return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
}

// Reads the entry in 64 KiB pieces until a read returns zero. A failed open or read is recorded as
// a test failure and returns what was read so far, which is empty when the open fails.
std::string inflate_entry(const ZipArchive& zip, std::size_t index) {
    auto reader = zip.open_entry(index);
    EXPECT_TRUE(reader) << reader.error();
    if (!reader) return {};
    std::string out;
    std::uint8_t buffer[65536];
    for (;;) {
        auto n = reader->read(buffer, sizeof buffer);
        EXPECT_TRUE(n) << n.error();
        if (!n || *n == 0) break;
        out.append(reinterpret_cast<const char*>(buffer), *n);
    }
    return out;
}

// Inflates the entry whose name matches exactly, or returns an empty string when no entry has that
// name.
std::string builtin_picture(std::string_view name) {
    auto zip = ZipArchive::open_memory(BuiltinBackgroundsZip).value();
    for (std::size_t i = 0; i < zip.entries().size(); ++i)
        if (zip.entries()[i].name == name) return inflate_entry(zip, i);
    return {};
}

// Identity and time of every file under a folder: a run that rewrites nothing leaves both alone.
std::map<std::string, std::pair<ino_t, std::int64_t>> snapshot(const fs::path& root) {
    std::map<std::string, std::pair<ino_t, std::int64_t>> out;
    // lstat records a symlink as itself, not as its target. The modification time is folded into
    // nanoseconds so that a rewrite within the same second still shows.
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        out[fs::relative(e.path(), root).string()] = {st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
    }
    return out;
}

}  // namespace

// The last 22 bytes are the ZIP end-of-central-directory record, and its final two bytes are the
// comment length. A zero there means the record really sits at the end. Each entry must be
// deflated (method 8), unencrypted and inflate to its declared size. It must also be a 1376 by
// 768, 8-bit RGB PNG, with IHDR at byte 12 and width, height, depth and colour type at bytes 16,
// 20, 24 and 25.
TEST(BuiltinAssets, StoredArchiveHoldsTwoLandscapePictures) {
    const std::string bytes = as_text(BuiltinBackgroundsZip);
    ASSERT_GE(bytes.size(), 22u);
    EXPECT_EQ(bytes.substr(bytes.size() - 22, 4), std::string("PK\x05\x06", 4));
    EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string(2, '\0')) << "no archive comment";

    auto zip = ZipArchive::open_memory(BuiltinBackgroundsZip);
    ASSERT_TRUE(zip) << zip.error();
    ASSERT_EQ(zip->entries().size(), 2u);
    const char* names[] = {"sunrise.png", "sunset.png"};
    for (std::size_t i = 0; i < 2; ++i) {
        const ZipEntry& e = zip->entries()[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.name, names[i]);
        EXPECT_EQ(e.method, 8);
        EXPECT_FALSE(e.encrypted());
        const std::string png = inflate_entry(*zip, i);
        ASSERT_EQ(png.size(), e.size);
        ASSERT_GT(png.size(), 33u);
        EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
        EXPECT_EQ(png.substr(12, 4), "IHDR");
        EXPECT_EQ(be32(png, 16), 1376u);
        EXPECT_EQ(be32(png, 20), 768u);
        EXPECT_EQ(png[24], 8) << "bit depth";
        EXPECT_EQ(png[25], 2) << "colour type RGB";
    }
    EXPECT_NE(builtin_picture("sunrise.png"), builtin_picture("sunset.png"));
}

TEST(BuiltinAssets, DefaultSkinIsThePagesOwnPicture) {
    // The embedded skin must equal the source file byte for byte and be 64 by 64.
    const std::string skin = as_text(DefaultSkinPng);
    EXPECT_EQ(skin, read_file(VELMORAN_DEFAULT_SKIN_FILE));
    ASSERT_GT(skin.size(), 26u);
    EXPECT_EQ(be32(skin, 16), 64u);
    EXPECT_EQ(be32(skin, 20), 64u);
    EXPECT_EQ(skin[25], 6) << "colour type RGBA";
}

// Besides the content, the data folder must have mode 0700 after it is first created. It must be
// tightened back to 0700 on a later run after being loosened to 0755.
TEST(EnsureBuiltinAssets, FirstRunPutsEverythingInPlace) {
    TestApp t;
    ensure_builtin_assets(*t.app);
    const fs::path bg = t.data_dir() / "backgrounds";
    EXPECT_EQ(read_file(bg / "sunrise.png"), builtin_picture("sunrise.png"));
    EXPECT_EQ(read_file(bg / "sunset.png"), builtin_picture("sunset.png"));
    EXPECT_EQ(read_file(t.data_dir() / "skins" / "default.png"), as_text(DefaultSkinPng));

    // Nothing but the pictures and the skin: no temporary file is left behind.
    std::vector<std::string> names;
    // The listing is recursive so that a leftover temporary file is caught at any depth.
    for (const auto& e : fs::recursive_directory_iterator(t.data_dir()))
        names.push_back(fs::relative(e.path(), t.data_dir()).string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"backgrounds", "backgrounds/sunrise.png", "backgrounds/sunset.png",
                                               "skins", "skins/default.png"}));

    // The first writer at start-up makes the application-data folder, and makes it private: it will
    // hold the session. One an older start-up left open is closed.
    struct stat st {};
    ASSERT_EQ(::stat(t.data_dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ::chmod(t.data_dir().c_str(), 0755);
    ensure_builtin_assets(*t.app);
    ASSERT_EQ(::stat(t.data_dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// Every retired name starts as a file. Then storm.png becomes a folder and city.png becomes a link
// to a file outside the folder. harbour.png is not a retired name and must be kept.
TEST(EnsureBuiltinAssets, RetiredNamesAreDeletedAsFilesOnly) {
    TestApp t;
    const fs::path bg = t.data_dir() / "backgrounds";
    for (std::string_view name : kRetiredBackgroundNames) write_file(bg / std::string(name), "old");
    fs::remove(bg / "storm.png");
    fs::create_directories(bg / "storm.png");            // a folder of a retired name stays
    write_file(t.dir / "elsewhere.png", "not ours");
    fs::remove(bg / "city.png");
    fs::create_symlink(t.dir / "elsewhere.png", bg / "city.png");  // the link goes, its target stays
    write_file(bg / "harbour.png", "mine");

    ensure_builtin_assets(*t.app);

    for (std::string_view name : kRetiredBackgroundNames) {
        if (name == "storm.png") continue;
        // symlink_status sees the link itself. Plain exists would follow the link to its target,
        // which still exists.
        EXPECT_FALSE(fs::exists(fs::symlink_status(bg / std::string(name)))) << name;
    }
    EXPECT_TRUE(fs::is_directory(bg / "storm.png"));
    EXPECT_EQ(read_file(t.dir / "elsewhere.png"), "not ours");
    EXPECT_EQ(read_file(bg / "harbour.png"), "mine");
}

// Repair compares only the file's length with the embedded picture. Wrong bytes of the right
// length survive, while a truncated file and a missing file are both rewritten.
TEST(EnsureBuiltinAssets, RepairsByLengthOnly) {
    TestApp t;
    ensure_builtin_assets(*t.app);
    const fs::path bg = t.data_dir() / "backgrounds";
    const std::string sunrise = builtin_picture("sunrise.png");
    const std::string sunset = builtin_picture("sunset.png");

    const std::string same_length(sunrise.size(), 'x');
    write_file(bg / "sunrise.png", same_length);
    write_file(bg / "sunset.png", sunset.substr(0, 100));
    ensure_builtin_assets(*t.app);
    EXPECT_EQ(read_file(bg / "sunrise.png"), same_length) << "a file of the right length is not compared";
    EXPECT_EQ(read_file(bg / "sunset.png"), sunset);

    fs::remove(bg / "sunset.png");
    ensure_builtin_assets(*t.app);
    EXPECT_EQ(read_file(bg / "sunset.png"), sunset);
}

// The link's target must keep its content, and the link must be replaced by a regular file holding
// the built-in picture.
TEST(EnsureBuiltinAssets, ALinkAtAPictureIsReplacedNotWrittenThrough) {
    TestApp t;
    const fs::path bg = t.data_dir() / "backgrounds";
    fs::create_directories(bg);
    write_file(t.dir / "notes.txt", "keep me");
    fs::create_symlink(t.dir / "notes.txt", bg / "sunrise.png");

    ensure_builtin_assets(*t.app);
    EXPECT_EQ(read_file(t.dir / "notes.txt"), "keep me");
    EXPECT_FALSE(fs::is_symlink(bg / "sunrise.png"));
    EXPECT_EQ(read_file(bg / "sunrise.png"), builtin_picture("sunrise.png"));
}

// The skin's content and length are not compared. Any existing file is left alone, and only a
// missing file is written.
TEST(EnsureBuiltinAssets, DefaultSkinIsWrittenOnlyWhenMissing) {
    TestApp t;
    const fs::path skin = t.data_dir() / "skins" / "default.png";
    ensure_builtin_assets(*t.app);
    write_file(skin, "my own default");
    ensure_builtin_assets(*t.app);
    EXPECT_EQ(read_file(skin), "my own default");

    fs::remove(skin);
    ensure_builtin_assets(*t.app);
    EXPECT_EQ(read_file(skin), as_text(DefaultSkinPng));
}

// When backgrounds is a regular file, the pictures are skipped and that file is untouched. The
// skin is still written.
TEST(EnsureBuiltinAssets, AFileInPlaceOfTheFolderStillLeavesTheSkin) {
    TestApp t;
    write_file(t.data_dir() / "backgrounds", "a file, not a folder");
    ensure_builtin_assets(*t.app);
    EXPECT_EQ(read_file(t.data_dir() / "backgrounds"), "a file, not a folder");
    EXPECT_EQ(read_file(t.data_dir() / "skins" / "default.png"), as_text(DefaultSkinPng));
}

// Compares the inode and nanosecond modification time of every path, so a rewrite in place or a
// replacement by rename would both show.
TEST(EnsureBuiltinAssets, SecondRunChangesNothing) {
    TestApp t;
    ensure_builtin_assets(*t.app);
    const auto before = snapshot(t.data_dir());
    ensure_builtin_assets(*t.app);
    EXPECT_EQ(snapshot(t.data_dir()), before);
}

// The archive rules, over an archive of our own making: each bad entry is skipped alone.
TEST(EnsureBuiltinAssets, SkipsEntriesItCannotPlace) {
    TempDir d;
    const fs::path bg = d / "bg";
    fs::create_directories(bg);
    std::vector<ZipFixtureEntry> entries = {
        {.name = "folder/"},
        {.name = "../escape.png", .data = "e"},
        {.name = "/absolute.png", .data = "a"},
        {.name = "sub/nested.png", .data = "n"},  // its folder is not created
        {.name = "locked.png", .data = "l", .flags = 0x801},
        {.name = "odd.png", .data = "o", .method = 99, .raw = std::string("o")},
        {.name = "broken.png", .data = "data with a wrong checksum", .method = 8, .crc = 1234},
        {.name = "good.png", .data = "fine", .method = 8},
    };
    const std::string zip = make_zip(entries);
    const auto zip_bytes = std::span(reinterpret_cast<const std::uint8_t*>(zip.data()), zip.size());
    const std::string skin = "skin";
    const auto skin_bytes = std::span(reinterpret_cast<const std::uint8_t*>(skin.data()), skin.size());

    put_builtin_assets(zip_bytes, skin_bytes, bg, d / "skins");

    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(d.path()))
        names.push_back(fs::relative(e.path(), d.path()).string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"bg", "bg/good.png", "skins", "skins/default.png"}));
    EXPECT_EQ(read_file(bg / "good.png"), "fine");

    // An archive that does not open only skips the pictures.
    const std::string junk = "not a zip";
    // The skin is written only when missing, so it is removed first to make the write visible.
    fs::remove(d / "skins" / "default.png");
    put_builtin_assets(std::span(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()), skin_bytes, bg,
                       d / "skins");
    EXPECT_EQ(read_file(d / "skins" / "default.png"), "skin");
}
