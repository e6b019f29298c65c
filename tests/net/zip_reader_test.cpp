#include "net/zip_extract.h"
#include "net/zip_reader.h"
#include "support/archive_tools.h"
#include "support/temp_dir.h"
#include "support/zip_writer.h"

#include <gtest/gtest.h>

namespace {

std::span<const uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A small source tree with the shapes real archives hold: a large compressible file, random bytes,
// an empty file and nested folders.
void make_source_tree(const std::filesystem::path& root) {
    write_file(root / "big.txt", sample_bytes(700000, 1));
    write_file(root / "lib" / "blob.bin", sample_bytes(120000, 2));
    write_file(root / "lib" / "empty", "");
    write_file(root / "a" / "b" / "c.txt", "deep\n");
}

}  // namespace

TEST(ZipReader, EveryMethodRoundTripsFromFileAndMemory) {
    const uint16_t methods[] = {0, 8, 12, 14, 93, 95};
    for (uint16_t method : methods) {
        std::vector<ZipFixtureEntry> entries = {
            {.name = "one.bin", .data = sample_bytes(300000, method), .method = method},
            {.name = "dir/two.txt", .data = "two", .method = method},
            {.name = "empty", .data = "", .method = method},
        };
        std::string zip = make_zip(entries);
        TempDir tmp;
        write_file(tmp / "a.zip", zip);
        auto from_file = extract_zip(tmp / "a.zip", tmp / "file");
        ASSERT_TRUE(from_file) << method << ": " << from_file.error();
        auto from_memory = extract_zip_from_memory(bytes_of(zip), tmp / "memory");
        ASSERT_TRUE(from_memory) << method << ": " << from_memory.error();
        for (const char* root : {"file", "memory"}) {
            auto files = tree_files(tmp / root);
            ASSERT_EQ(files.size(), 3u) << method;
            EXPECT_TRUE(files["one.bin"] == entries[0].data) << method;
            EXPECT_EQ(files["dir/two.txt"], "two") << method;
            EXPECT_EQ(files["empty"], "") << method;
        }
    }
}

// Archives made by the tools of the platform: Info-ZIP's zip (also streamed, which writes data
// descriptors and ZIP64 records, and forced ZIP64) and 7-Zip, the one writer of Deflate64 we have.
TEST(ZipReader, ReadsArchivesOfRealTools) {
    struct Case { const char* tool; std::string command; };
    const Case cases[] = {
        {"zip", "zip -q -r -X OUT ."},
        {"zip", "zip -q -r -0 OUT ."},
        {"zip", "zip -q -r -Z bzip2 OUT ."},
        {"zip", "zip -q -r -fz OUT ."},
        {"7zz", "7zz a -tzip -mm=Deflate OUT ."},
        {"7zz", "7zz a -tzip -mm=Deflate64 OUT ."},
        {"7zz", "7zz a -tzip -mm=BZip2 OUT ."},
        {"7zz", "7zz a -tzip -mm=LZMA OUT ."},
        {"7zz", "7zz a -tzip -mm=LZMA:eos=off OUT ."},
    };
    TempDir tmp;
    make_source_tree(tmp / "src");
    auto expected = tree_files(tmp / "src");
    int n = 0;
    for (const auto& c : cases) {
        if (!have_tool(c.tool)) GTEST_SKIP() << c.tool << " is not installed (scripts/setup installs it)";
        auto zip = tmp / ("t" + std::to_string(n++) + ".zip");
        std::string cmd = c.command;
        cmd.replace(cmd.find("OUT"), 3, zip.string());
        ASSERT_TRUE(run_tool("cd " + (tmp / "src").string() + " && " + cmd)) << cmd;
        auto out = tmp / ("out" + std::to_string(n));
        auto done = extract_zip(zip, out);
        ASSERT_TRUE(done) << cmd << ": " << done.error();
        EXPECT_TRUE(tree_files(out) == expected) << cmd;
    }

    // A streamed entry: sizes only in the data descriptor and the ZIP64 central records.
    if (!have_tool("zip")) return;
    auto streamed = tmp / "streamed.zip";
    ASSERT_TRUE(run_tool("zip -q " + streamed.string() + " - < " + (tmp / "src" / "big.txt").string()));
    ASSERT_TRUE(extract_zip(streamed, tmp / "streamed"));
    EXPECT_EQ(read_file(tmp / "streamed" / "-"), expected["big.txt"]);
}

TEST(ZipReader, ReadsZip64Records) {
    std::vector<ZipFixtureEntry> entries = {
        {.name = "a.txt", .data = "alpha", .method = 8},
        {.name = "b/c.bin", .data = sample_bytes(70000, 3), .method = 0},
    };
    std::string bytes = make_zip(entries, {.zip64 = true});
    auto zip = ZipArchive::open_memory(bytes_of(bytes));
    ASSERT_TRUE(zip) << zip.error();
    ASSERT_EQ(zip->entries().size(), 2u);
    EXPECT_EQ(zip->entries()[1].name, "b/c.bin");
    EXPECT_EQ(zip->entries()[1].size, 70000u);
    EXPECT_GT(zip->entries()[1].local_offset, 0u);
    auto reader = zip->open_entry(1);
    ASSERT_TRUE(reader) << reader.error();
    std::string out(80000, '\0');
    size_t total = 0;
    for (;;) {
        auto got = reader->read(reinterpret_cast<uint8_t*>(out.data()) + total, 999);
        ASSERT_TRUE(got) << got.error();
        if (*got == 0) break;
        total += *got;
    }
    out.resize(total);
    EXPECT_TRUE(out == entries[1].data);
}

TEST(ZipReader, NamesWithoutTheUtf8FlagAreCodePage437) {
    std::string zip = make_zip({{.name = "\x80\x81\xe1-\xb0.txt", .data = "x", .flags = 0}});
    auto archive = ZipArchive::open_memory(bytes_of(zip));
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->entries()[0].name, "Çüß-░.txt");
}

TEST(ZipReader, RefusesDamagedArchives) {
    std::string good = make_zip({{.name = "a.txt", .data = sample_bytes(5000, 4), .method = 8}});
    struct Case { std::string what; std::string bytes; std::string error; };
    std::string no_directory = good;
    no_directory[no_directory.size() - 22] = 'X';  // the end record's signature
    std::string bad_offset = good;
    bad_offset[bad_offset.size() - 6] = '\x7f';  // central directory offset far beyond the end
    std::string bad_local = good;
    bad_local[0] = 'X';
    const Case cases[] = {
        {"empty file", "", "invalid Zip archive: Could not find EOCD"},
        {"not a zip", std::string(5000, 'z'), "invalid Zip archive: Could not find EOCD"},
        {"cut in half", good.substr(0, good.size() / 2), "invalid Zip archive: Could not find EOCD"},
        {"no end record", no_directory, "invalid Zip archive: Could not find EOCD"},
        {"directory beyond the end", bad_offset, "invalid Zip archive: Central directory lies beyond the archive"},
        {"bad local header", bad_local, "invalid Zip archive: Invalid local file header"},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        write_file(tmp / "a.zip", c.bytes);
        auto done = extract_zip(tmp / "a.zip", tmp / "out");
        ASSERT_FALSE(done) << c.what;
        EXPECT_EQ(done.error(), c.error) << c.what;
    }

    TempDir tmp;
    auto missing = extract_zip(tmp / "missing.zip", tmp / "out");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
}

// Each decoder must notice a stream that stops early, and a recorded size or CRC that does not match.
TEST(ZipReader, RefusesBadEntryData) {
    std::string data = sample_bytes(200000, 5);
    for (uint16_t method : {8, 12, 14, 93, 95}) {
        std::string full = compress_for_zip(method, data);
        std::string cut = full.substr(0, full.size() * 2 / 3);
        std::string zip = make_zip({{.name = "x", .data = data, .method = method, .raw = cut}});
        auto done = extract_zip_from_memory(bytes_of(zip), TempDir().path() / "out");
        ASSERT_FALSE(done) << method;
        EXPECT_TRUE(done.error().starts_with("invalid Zip archive: ")) << method << ": " << done.error();
    }

    auto bad_crc = extract_zip_from_memory(
        bytes_of(make_zip({{.name = "x", .data = data, .method = 8, .crc = 0x12345678}})), TempDir().path() / "o");
    ASSERT_FALSE(bad_crc);
    EXPECT_EQ(bad_crc.error(), "Invalid checksum");

    // The central directory claims more data than the stream holds.
    std::string longer = make_zip({{.name = "x", .data = data + "tail", .method = 8, .raw = compress_for_zip(8, data)}});
    auto short_data = extract_zip_from_memory(bytes_of(longer), TempDir().path() / "o");
    ASSERT_FALSE(short_data);
    EXPECT_EQ(short_data.error(), "invalid Zip archive: Entry is smaller than its recorded size");

    std::string shorter = make_zip({{.name = "x", .data = "ab", .method = 93, .raw = compress_for_zip(93, data)}});
    auto long_data = extract_zip_from_memory(bytes_of(shorter), TempDir().path() / "o");
    ASSERT_FALSE(long_data);
    EXPECT_EQ(long_data.error(), "invalid Zip archive: Entry is larger than its recorded size");
}
