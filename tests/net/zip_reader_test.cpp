#include "net/zip_extract.h"
#include "net/zip_reader.h"
#include "support/archive_tools.h"
#include "support/temp_dir.h"
#include "support/zip_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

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

// Runs job in a child whose address space may grow by at most `room` bytes beyond what it has at the
// fork (a sanitised build reserves terabytes up front), and returns what the job returned; a child
// that died returns its signal or exit code in words.
std::string in_limited_child(uint64_t room, const std::function<std::string()>& job) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "no pipe";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[0]);
        std::ifstream status("/proc/self/status");
        uint64_t vm_kb = 0;
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("VmSize:")) vm_kb = std::stoull(line.substr(7));
        rlimit limit{vm_kb * 1024 + room, vm_kb * 1024 + room};
        if (vm_kb == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
        std::string out = job();
        if (::write(pipe_fds[1], out.data(), out.size()) != static_cast<ssize_t>(out.size())) ::_exit(4);
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) return "child killed by signal " + std::to_string(WTERMSIG(status));
    if (WEXITSTATUS(status) != 0) return "child exited with " + std::to_string(WEXITSTATUS(status));
    return out;
}

// An Xz stream whose first block header asks for a dictionary of 4 GiB: the LZMA2 property byte
// is raised to its largest value and the header's CRC-32 written again.
std::string xz_asking_4_gib(const std::string& data) {
    std::string xz = compress_for_zip(95, data);
    const size_t block = 12;  // after the stream header
    auto* h = reinterpret_cast<unsigned char*>(xz.data() + block);
    size_t header_size = (h[0] + 1) * 4;
    size_t at = 2;
    auto skip_number = [&] { while (h[at++] & 0x80) {} };
    if (h[1] & 0x40) skip_number();  // compressed size
    if (h[1] & 0x80) skip_number();  // uncompressed size
    EXPECT_EQ(h[at], 0x21);          // the LZMA2 filter
    EXPECT_EQ(h[at + 1], 1);         // with one property byte: the dictionary size
    h[at + 2] = 40;
    uint32_t crc = static_cast<uint32_t>(crc32(0, h, static_cast<uInt>(header_size - 4)));
    for (int i = 0; i < 4; ++i) h[header_size - 4 + i] = static_cast<unsigned char>(crc >> (8 * i));
    return xz;
}

// A Zstandard frame with a window of 1 GiB: written without its content size, so that the header
// carries a window descriptor, which is then raised.
std::string zstd_asking_1_gib(const std::string& data) {
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, 20);
    std::string out(ZSTD_compressBound(data.size()), '\0');
    size_t n = ZSTD_compress2(cctx, out.data(), out.size(), data.data(), data.size());
    ZSTD_freeCCtx(cctx);
    EXPECT_FALSE(ZSTD_isError(n));
    out.resize(n);
    EXPECT_EQ(static_cast<unsigned char>(out[4]) & 0x20, 0);  // not a single segment: a window descriptor follows
    out[5] = static_cast<char>((30 - 10) << 3);
    return out;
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
        {"7zz", "7zz a -tzip -mm=XZ OUT ."},
    };
    TempDir tmp;
    make_source_tree(tmp / "src");
    auto expected = tree_files(tmp / "src");
    int n = 0;
    std::vector<std::string> skipped;
    for (const auto& c : cases) {
        // A missing tool skips only its own cases; the report names them.
        if (!have_tool(c.tool)) {
            skipped.push_back(c.command);
            continue;
        }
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
    if (have_tool("zip")) {
        auto streamed = tmp / "streamed.zip";
        ASSERT_TRUE(run_tool("zip -q " + streamed.string() + " - < " + (tmp / "src" / "big.txt").string()));
        ASSERT_TRUE(extract_zip(streamed, tmp / "streamed"));
        EXPECT_EQ(read_file(tmp / "streamed" / "-"), expected["big.txt"]);
    } else {
        skipped.push_back("zip (streamed)");
    }
    if (!skipped.empty()) {
        std::string list;
        for (const auto& s : skipped) list += "\n  " + s;
        GTEST_SKIP() << "tools missing (scripts/setup installs them); skipped after the other cases ran:" << list;
    }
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

namespace {

// A "Unicode Path" extra field: version, CRC-32 of the stored name it stands for, the UTF-8 name.
std::string unicode_path_field(uint8_t version, const std::string& crc_of, const std::string& name) {
    const auto crc = static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(crc_of.data()), crc_of.size()));
    const auto size = static_cast<uint16_t>(5 + name.size());
    std::string field{'\x75', '\x70', static_cast<char>(size), static_cast<char>(size >> 8), static_cast<char>(version)};
    for (int shift = 0; shift < 32; shift += 8) field += static_cast<char>(crc >> shift);
    return field + name;
}

}  // namespace

TEST(ZipReader, NamesComeFromAMatchingUnicodePathFieldTheFlagOrTheSystemThatWroteThem) {
    constexpr uint16_t kDos = 0x0014, kNtfs = 0x0b14, kUnix = 0x031e;
    const std::string utf8 = "юникод/файл.txt";
    const std::string cp437_of_utf8 = "╤Ä╨╜╨╕╨║╨╛╨┤/╤ä╨░╨╣╨╗.txt";
    struct Case {
        const char* what;
        std::string raw;
        uint16_t made_by;
        uint16_t flags;
        std::string extra;
        std::string name;
    };
    const Case cases[] = {
        {"field matches", "\x8e.txt", kDos, 0, unicode_path_field(1, "\x8e.txt", utf8), utf8},
        {"field matches a flagged name", "a.txt", kDos, 0x800, unicode_path_field(1, "a.txt", utf8), utf8},
        {"field behind another", "\x8e.txt", kDos, 0, std::string("\x0a\x00\x02\x00zz", 6) + unicode_path_field(1, "\x8e.txt", utf8), utf8},
        {"stale field", "\x8e.txt", kDos, 0, unicode_path_field(1, "\x8f.txt", utf8), "Ä.txt"},
        {"field of another version", "\x8e.txt", kDos, 0, unicode_path_field(2, "\x8e.txt", utf8), "Ä.txt"},
        {"field not UTF-8", "\x8e.txt", kDos, 0, unicode_path_field(1, "\x8e.txt", "\xd1\x8e\xff.txt"), "Ä.txt"},
        {"field with no name", "\x8e.txt", kDos, 0, unicode_path_field(1, "\x8e.txt", ""), "Ä.txt"},
        {"field cut short", "\x8e.txt", kDos, 0, std::string("\x75\x70\x03\x00\x01\x00\x00", 7), "Ä.txt"},
        {"UTF-8 from Unix, no flag", utf8, kUnix, 0, "", utf8},
        {"UTF-8 from MS-DOS, no flag", utf8, kDos, 0, "", cp437_of_utf8},
        {"UTF-8 from NTFS, no flag", utf8, kNtfs, 0, "", cp437_of_utf8},
        {"UTF-8 from MS-DOS, flagged", utf8, kDos, 0x800, "", utf8},
        {"no UTF-8 from Unix", "\x8e.txt", kUnix, 0, "", "Ä.txt"},
    };
    for (const auto& c : cases) {
        std::string zip = make_zip({{.name = c.raw, .data = "x", .flags = c.flags, .extra = c.extra, .made_by = c.made_by}});
        auto archive = ZipArchive::open_memory(bytes_of(zip));
        ASSERT_TRUE(archive) << c.what << ": " << archive.error();
        EXPECT_EQ(archive->entries()[0].name, c.name) << c.what;
    }
}

// Info-ZIP's zip on Linux writes the file system's UTF-8 names without the UTF-8 flag.
TEST(ZipReader, UnicodeNamesOfTheZipToolUnpackUnderTheirOwnNames) {
    ASSERT_TRUE(have_tool("zip")) << "scripts/setup installs zip";
    TempDir tmp;
    write_file(tmp / "src" / "юникод" / "файл.txt", "hello");
    const fs::path zip = tmp / "names.zip";
    ASSERT_TRUE(run_tool("cd " + (tmp / "src").string() + " && zip -q -r " + zip.string() + " ."));
    auto archive = ZipArchive::open_file(zip);
    ASSERT_TRUE(archive) << archive.error();
    std::vector<std::string> names;
    for (const auto& e : archive->entries()) {
        EXPECT_EQ(e.flags & 0x800, 0) << e.name;  // the case this is about: no flag
        names.push_back(e.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"юникод/", "юникод/файл.txt"}));
    ASSERT_TRUE(extract_zip(zip, tmp / "out"));
    EXPECT_EQ(read_file(tmp / "out" / "юникод" / "файл.txt"), "hello");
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
        EXPECT_EQ(done.error(), (tmp / "a.zip").string() + ": " + c.error) << c.what;
    }

    TempDir tmp;
    auto missing = extract_zip(tmp / "missing.zip", tmp / "out");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), (tmp / "missing.zip").string() + ": No such file or directory");
}

namespace {

std::string le(uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
    return out;
}

std::string local_header(const std::string& name, uint16_t method, uint32_t crc, uint64_t csize, uint64_t size) {
    return le(0x04034b50, 4) + le(20, 2) + le(0x800, 2) + le(method, 2) + le(0, 4) + le(crc, 4) + le(csize, 4) +
           le(size, 4) + le(name.size(), 2) + le(0, 2) + name;
}

std::string central_header(const std::string& name, uint16_t method, uint32_t crc, uint64_t csize, uint64_t size,
                           uint64_t offset) {
    return le(0x02014b50, 4) + le(0x031e, 2) + le(20, 2) + le(0x800, 2) + le(method, 2) + le(0, 4) + le(crc, 4) +
           le(csize, 4) + le(size, 4) + le(name.size(), 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 4) +
           le(offset, 4) + name;
}

struct ZipPart {
    std::string name;
    uint16_t method;
    uint32_t crc;
    uint64_t csize;
    uint64_t size;
    uint64_t offset;
};

std::string with_directory(std::string body, const std::vector<ZipPart>& parts) {
    std::string directory;
    for (const auto& p : parts) directory += central_header(p.name, p.method, p.crc, p.csize, p.size, p.offset);
    const uint64_t at = body.size();
    return body + directory + le(0x06054b50, 4) + le(0, 4) + le(parts.size(), 2) + le(parts.size(), 2) +
           le(directory.size(), 4) + le(at, 4) + le(0, 2);
}

uint32_t crc_of(const std::string& data) {
    return static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

}  // namespace

// Entries whose bytes overlap: a directory of a few kilobytes that points many entries at one large
// stream would unpack that stream once for each (19.7 KB of archive wrote 1.6 GB). Refused before any
// entry is written, naming the entry.
TEST(ZipReader, EntriesThatShareTheirBytesAreRefused) {
    // 200 entries over one deflated stream of 8 MiB.
    const std::string data(8u << 20, 'z');
    const std::string deflated = compress_for_zip(8, data);
    std::vector<ZipPart> shared;
    for (int i = 0; i < 200; ++i)
        shared.push_back({"f" + std::to_string(i), 8, crc_of(data), deflated.size(), data.size(), 0});
    const std::string one_stream = with_directory(local_header("f", 8, crc_of(data), deflated.size(), data.size()) + deflated, shared);
    ASSERT_LT(one_stream.size(), 30000u);

    // A stored entry whose data is another entry, header and all.
    const std::string inner = local_header("b", 0, crc_of("hello"), 5, 5) + "hello";
    const std::string nested = with_directory(local_header("a", 0, crc_of(inner), inner.size(), inner.size()) + inner,
                                              {{"a", 0, crc_of(inner), inner.size(), inner.size(), 0},
                                               {"b", 0, crc_of("hello"), 5, 5, 31}});
    // Apart, the same entries read: the rule takes nothing from a sound archive.
    const std::string apart_body = local_header("a", 0, crc_of("hi"), 2, 2) + "hi" + inner;
    const std::string apart = with_directory(apart_body, {{"a", 0, crc_of("hi"), 2, 2, 0}, {"b", 0, crc_of("hello"), 5, 5, 33}});

    struct Case {
        const char* what;
        const std::string& bytes;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"one stream", one_stream, "invalid Zip archive: Entry \"f1\" overlaps the data of \"f0\""},
        {"an entry inside another", nested, "invalid Zip archive: Entry \"b\" overlaps the data of \"a\""},
        {"apart", apart, std::nullopt},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        write_file(tmp / "a.zip", c.bytes);
        auto done = extract_zip(tmp / "a.zip", tmp / "out");
        if (!c.error) {
            ASSERT_TRUE(done) << c.what << ": " << done.error();
            EXPECT_EQ(read_file(tmp / "out" / "b"), "hello");
            continue;
        }
        ASSERT_FALSE(done) << c.what;
        // An unpacking failure names its archive.
        EXPECT_EQ(done.error(), (tmp / "a.zip").string() + ": " + *c.error) << c.what;
        EXPECT_FALSE(fs::exists(tmp / "out")) << c.what;
        auto in_memory = ZipArchive::open_memory(bytes_of(c.bytes));
        ASSERT_FALSE(in_memory) << c.what;
        EXPECT_EQ(in_memory.error(), *c.error) << c.what;
    }
}

// Each decoder must notice a stream that stops early, and a recorded size or CRC that does not match.
TEST(ZipReader, RefusesBadEntryData) {
    std::string data = sample_bytes(200000, 5);
    // An archive in memory has no path: its failures name the destination.
    TempDir tmp;
    const std::string out = (tmp / "out").string() + ": ";
    for (uint16_t method : {8, 12, 14, 93, 95}) {
        std::string full = compress_for_zip(method, data);
        std::string cut = full.substr(0, full.size() * 2 / 3);
        std::string zip = make_zip({{.name = "x", .data = data, .method = method, .raw = cut}});
        auto done = extract_zip_from_memory(bytes_of(zip), tmp / "out");
        ASSERT_FALSE(done) << method;
        EXPECT_TRUE(done.error().starts_with(out + "invalid Zip archive: ")) << method << ": " << done.error();
    }

    auto bad_crc = extract_zip_from_memory(
        bytes_of(make_zip({{.name = "x", .data = data, .method = 8, .crc = 0x12345678}})), tmp / "out");
    ASSERT_FALSE(bad_crc);
    EXPECT_EQ(bad_crc.error(), out + "Invalid checksum");

    // The central directory claims more data than the stream holds.
    std::string longer = make_zip({{.name = "x", .data = data + "tail", .method = 8, .raw = compress_for_zip(8, data)}});
    auto short_data = extract_zip_from_memory(bytes_of(longer), tmp / "out");
    ASSERT_FALSE(short_data);
    EXPECT_EQ(short_data.error(), out + "invalid Zip archive: Entry is smaller than its recorded size");

    std::string shorter = make_zip({{.name = "x", .data = "ab", .method = 93, .raw = compress_for_zip(93, data)}});
    auto long_data = extract_zip_from_memory(bytes_of(shorter), tmp / "out");
    ASSERT_FALSE(long_data);
    EXPECT_EQ(long_data.error(), out + "invalid Zip archive: Entry is larger than its recorded size");
}

// A header may ask the decoder for any amount of memory. Past the limit the entry is refused with a
// clear text, in a child that could not even map what was asked, and nothing of it reaches the disk.
TEST(ZipReader, EntriesAskingForTooMuchMemoryAreRefused) {
    const std::string data = sample_bytes(100000, 7);
    std::string lzma = compress_for_zip(14, data);
    for (int i = 0; i < 4; ++i) lzma[5 + i] = '\xff';  // the dictionary size of the properties: 4 GiB
    struct Case { const char* what; uint16_t method; std::string raw; };
    const Case cases[] = {
        {"LZMA", 14, lzma},
        {"Xz", 95, xz_asking_4_gib(data)},
        {"Zstandard", 93, zstd_asking_1_gib(data)},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        write_file(tmp / "bomb.zip", make_zip({{.name = "first.txt", .data = "first"},
                                               {.name = "bomb.bin", .data = data, .method = c.method, .raw = c.raw}}));
        std::string result = in_limited_child(uint64_t{512} << 20, [&] {
            auto done = extract_zip(tmp / "bomb.zip", tmp / "out");
            return done ? std::string("extracted") : done.error();
        });
        EXPECT_EQ(result, (tmp / "bomb.zip").string() +
                              ": unsupported Zip archive: Entry needs more than 256 MiB of memory to decompress")
            << c.what;
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(tmp / "out")) left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"first.txt"}) << c.what;
    }
}

// Archives the fuzz target found faults with: each ends with its text, within the memory limit.
TEST(ZipReader, FuzzFindingsEndWithTheirText) {
    const fs::path dir = fs::path(VELMORAN_FUZZ_FINDINGS) / "zip_reader_fuzz";
    struct Case { const char* file; std::string error; };
    const Case cases[] = {
        // LZMA properties asking for a 4 GiB dictionary: the decoder mapped it whole (a time-out
        // under the sanitizers, 4 GiB of address space without them).
        {"lzma-dictionary-4gib.zip", "unsupported Zip archive: Entry needs more than 256 MiB of memory to decompress"},
    };
    for (const auto& c : cases) {
        const std::string bytes = read_file(dir / c.file);
        ASSERT_FALSE(bytes.empty()) << c.file;
        TempDir tmp;
        std::string result = in_limited_child(uint64_t{512} << 20, [&] {
            auto done = extract_zip_from_memory(bytes_of(bytes), tmp / "out");
            return done ? std::string("extracted") : done.error();
        });
        EXPECT_EQ(result, (tmp / "out").string() + ": " + c.error) << c.file;
    }
}
