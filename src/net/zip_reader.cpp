#include "net/zip_reader.h"

#include "core/text.h"
#include "net/cp437.h"
#include "net/zip_decoders.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>

namespace {

constexpr uint32_t kEocdSig = 0x06054b50;
constexpr uint32_t kEocd64Sig = 0x06064b50;
constexpr uint32_t kLocatorSig = 0x07064b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kLocalSig = 0x04034b50;
constexpr size_t kEocdSize = 22;
constexpr size_t kLocatorSize = 20;
constexpr size_t kEocd64Size = 56;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
constexpr size_t kMaxComment = 65535;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return le16(p) | static_cast<uint32_t>(le16(p + 2)) << 16; }
uint64_t le64(const uint8_t* p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }

std::unexpected<std::string> invalid(const std::string& why) { return fail("invalid Zip archive: " + why); }

struct Directory {
    uint64_t count = 0;
    uint64_t size = 0;
    uint64_t offset = 0;
};

Result<Directory> find_directory(const ByteSource& src) {
    uint64_t tail_len = std::min<uint64_t>(src.size(), kEocdSize + kMaxComment);
    if (tail_len < kEocdSize) return invalid("Could not find EOCD");
    uint64_t tail_at = src.size() - tail_len;
    std::vector<uint8_t> tail(tail_len);
    if (auto st = src.read_at(tail_at, tail.data(), tail.size()); !st) return fail(st.error());

    // The record sits before a comment of up to 64 KiB; search backwards for the first whose
    // comment fits in what follows it.
    for (size_t i = tail_len - kEocdSize + 1; i-- > 0;) {
        const uint8_t* p = tail.data() + i;
        if (le32(p) != kEocdSig) continue;
        if (i + kEocdSize + le16(p + 20) > tail_len) continue;
        Directory dir{le16(p + 10), le32(p + 12), le32(p + 16)};
        uint64_t eocd_at = tail_at + i;

        if (eocd_at >= kLocatorSize) {
            uint8_t loc[kLocatorSize];
            if (auto st = src.read_at(eocd_at - kLocatorSize, loc, sizeof loc); !st) return fail(st.error());
            if (le32(loc) == kLocatorSig) {
                uint8_t rec[kEocd64Size];
                if (auto st = src.read_at(le64(loc + 8), rec, sizeof rec); !st)
                    return invalid("Invalid ZIP64 end of central directory");
                if (le32(rec) != kEocd64Sig) return invalid("Invalid ZIP64 end of central directory");
                dir = Directory{le64(rec + 32), le64(rec + 40), le64(rec + 48)};
            }
        }
        if (dir.offset > src.size() || dir.size > src.size() - dir.offset)
            return invalid("Central directory lies beyond the archive");
        // Every entry takes at least a fixed header, which bounds what a forged count can ask of us.
        if (dir.count > dir.size / kCentralSize) return invalid("Invalid central directory");
        return dir;
    }
    return invalid("Could not find EOCD");
}

// The data of the first extra field with this id, if the fields hold one whole.
std::optional<std::span<const uint8_t>> extra_field(const uint8_t* extra, size_t len, uint16_t wanted) {
    for (size_t at = 0; at + 4 <= len;) {
        uint16_t id = le16(extra + at), n = le16(extra + at + 2);
        if (at + 4 + n > len) break;
        if (id == wanted) return std::span<const uint8_t>(extra + at + 4, n);
        at += 4 + n;
    }
    return std::nullopt;
}

// Hosts whose names are in the PC's code page when the UTF-8 flag is missing: MS-DOS (FAT), OS/2
// (HPFS), Windows NT (NTFS) and VFAT.
bool dos_host(uint8_t host) { return host == 0 || host == 6 || host == 11 || host == 14; }

// An entry's name, in this order:
// - a "Unicode Path" extra field (0x7075: version 1, the CRC-32 of the stored name, the UTF-8 name),
//   while its CRC still matches the stored name: a tool that renamed the entry without knowing the
//   field left it stale, and then the stored name holds;
// - the UTF-8 flag (general-purpose bit 11);
// - a name written on a system that is not a PC's (Info-ZIP's zip on Linux stores the file system's
//   UTF-8 names as they are, without the flag) is taken as UTF-8 when it is valid UTF-8;
// - code page 437 otherwise.
std::string entry_name(std::string_view raw, uint16_t flags, uint8_t host, const uint8_t* extra, size_t extra_len) {
    if (auto field = extra_field(extra, extra_len, 0x7075); field && field->size() >= 5 && (*field)[0] == 1) {
        const uLong crc = crc32_z(0, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
        std::string_view unicode(reinterpret_cast<const char*>(field->data() + 5), field->size() - 5);
        if (le32(field->data() + 1) == static_cast<uint32_t>(crc) && !unicode.empty() && to_valid_utf8(unicode) == unicode)
            return std::string(unicode);
    }
    if (flags & 0x800) return std::string(raw);
    if (!dos_host(host) && to_valid_utf8(raw) == raw) return std::string(raw);
    return cp437_to_utf8(raw);
}

// Fields of 0xFFFFFFFF (and a disk number of 0xFFFF) are in the ZIP64 extra field, in this order.
Status apply_zip64(ZipEntry& e, const uint8_t* extra, size_t len, bool need_size, bool need_csize,
                   bool need_offset) {
    if (auto zip64 = extra_field(extra, len, 0x0001)) {
        const uint8_t* p = zip64->data();
        size_t left = zip64->size();
        auto take = [&](uint64_t& field) {
            if (left < 8) return false;
            field = le64(p);
            p += 8;
            left -= 8;
            return true;
        };
        if ((need_size && !take(e.size)) || (need_csize && !take(e.compressed_size)) ||
            (need_offset && !take(e.local_offset)))
            return invalid("Invalid ZIP64 extra field");
        return {};
    }
    if (need_size || need_csize || need_offset) return invalid("Missing ZIP64 extra field");
    return {};
}

Result<std::vector<ZipEntry>> read_directory(const ByteSource& src, const Directory& dir) {
    std::vector<uint8_t> cd(dir.size);
    if (auto st = src.read_at(dir.offset, cd.data(), cd.size()); !st) return fail(st.error());
    std::vector<ZipEntry> entries;
    entries.reserve(dir.count);
    size_t at = 0;
    for (uint64_t i = 0; i < dir.count; ++i) {
        if (cd.size() - at < kCentralSize || le32(cd.data() + at) != kCentralSig)
            return invalid("Invalid central directory header");
        const uint8_t* h = cd.data() + at;
        size_t name_len = le16(h + 28), extra_len = le16(h + 30), comment_len = le16(h + 32);
        if (cd.size() - at - kCentralSize < name_len + extra_len + comment_len)
            return invalid("Invalid central directory header");
        ZipEntry e;
        e.flags = le16(h + 8);
        e.method = le16(h + 10);
        e.crc32 = le32(h + 16);
        e.compressed_size = le32(h + 20);
        e.size = le32(h + 24);
        e.local_offset = le32(h + 42);
        std::string_view raw(reinterpret_cast<const char*>(h + kCentralSize), name_len);
        // The upper byte of "version made by" names the system that wrote the entry.
        const auto host = static_cast<uint8_t>(le16(h + 4) >> 8);
        e.name = entry_name(raw, e.flags, host, h + kCentralSize + name_len, extra_len);
        if (auto st = apply_zip64(e, h + kCentralSize + name_len, extra_len, e.size == 0xFFFFFFFF,
                                  e.compressed_size == 0xFFFFFFFF, e.local_offset == 0xFFFFFFFF);
            !st)
            return fail(st.error());
        entries.push_back(std::move(e));
        at += kCentralSize + name_len + extra_len + comment_len;
    }
    return entries;
}

// Where an entry's data begins: after its local header, which must be there and whole, and its name and
// extra field; its data must lie inside the archive.
Result<uint64_t> entry_data_offset(const ByteSource& src, const ZipEntry& e) {
    uint8_t local[kLocalSize];
    if (auto st = src.read_at(e.local_offset, local, sizeof local); !st) return invalid("Invalid local file header");
    if (le32(local) != kLocalSig) return invalid("Invalid local file header");
    const uint64_t data_at = e.local_offset + kLocalSize + le16(local + 26) + le16(local + 28);
    if (data_at > src.size() || e.compressed_size > src.size() - data_at) return invalid("Entry data lies beyond the archive");
    return data_at;
}

// Every entry owns its bytes, from its local header to the end of its data: a few kilobytes of
// directory that point many entries at one large stream would otherwise unpack that stream once for
// each. An entry whose local header or data is out of place is left out here; opening it fails.
Status check_entries_apart(const ByteSource& src, const std::vector<ZipEntry>& entries) {
    struct Span {
        uint64_t begin;
        uint64_t end;
        size_t entry;
    };
    std::vector<Span> spans;
    spans.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        auto data_at = entry_data_offset(src, entries[i]);
        if (data_at) spans.push_back({entries[i].local_offset, *data_at + entries[i].compressed_size, i});
    }
    std::ranges::sort(spans, [](const Span& a, const Span& b) { return std::tie(a.begin, a.entry) < std::tie(b.begin, b.entry); });
    // The span reaching furthest so far: any later one that begins before its end overlaps it.
    const Span* furthest = nullptr;
    for (const Span& span : spans) {
        if (furthest && span.begin < furthest->end)
            return invalid("Entry \"" + entries[span.entry].name + "\" overlaps the data of \"" +
                           entries[furthest->entry].name + "\"");
        if (!furthest || span.end > furthest->end) furthest = &span;
    }
    return {};
}

}  // namespace

bool ZipEntry::fixed_decoder_memory() const {
    return method == kMethodStored || method == kMethodDeflate || method == kMethodDeflate64 || method == kMethodBzip2;
}

ZipEntryReader::ZipEntryReader(std::unique_ptr<EntryDecoder> decoder, uint64_t size, uint32_t crc32)
    : decoder_(std::move(decoder)), size_(size), expected_crc_(crc32) {}
ZipEntryReader::ZipEntryReader(ZipEntryReader&&) noexcept = default;
ZipEntryReader& ZipEntryReader::operator=(ZipEntryReader&&) noexcept = default;
ZipEntryReader::~ZipEntryReader() = default;

Result<size_t> ZipEntryReader::read(uint8_t* out, size_t n) {
    if (finished_ || n == 0) return 0;
    auto got = decoder_->read(out, n);
    if (!got) return fail(got.error());
    if (*got) {
        produced_ += *got;
        if (produced_ > size_) return fail("invalid Zip archive: Entry is larger than its recorded size");
        // crc32_z takes a size_t length; the running value carries across calls.
        if (!crc_by_caller_) crc_ = static_cast<uint32_t>(crc32_z(crc_, out, *got));
        return *got;
    }
    if (produced_ != size_) return fail("invalid Zip archive: Entry is smaller than its recorded size");
    if (!crc_by_caller_) {
        if (auto checked = check_crc(crc_); !checked) return fail(checked.error());
    }
    finished_ = true;
    return 0;
}

Status ZipEntryReader::check_crc(uint32_t crc) const {
    if (crc != expected_crc_) return fail("Invalid checksum");
    return {};
}

Result<ZipArchive> ZipArchive::open_file(const std::filesystem::path& path) {
    auto source = ByteSource::open_file(path);
    if (!source) return fail(source.error());
    return open(std::move(*source));
}

Result<ZipArchive> ZipArchive::open_memory(std::span<const uint8_t> bytes) {
    return open(ByteSource::of_memory(bytes));
}

Result<ZipArchive> ZipArchive::open(std::shared_ptr<const ByteSource> source) {
    auto dir = find_directory(*source);
    if (!dir) return fail(dir.error());
    auto entries = read_directory(*source, *dir);
    if (!entries) return fail(entries.error());
    if (auto apart = check_entries_apart(*source, *entries); !apart) return fail(apart.error());
    ZipArchive zip;
    zip.source_ = std::move(source);
    zip.entries_ = std::move(*entries);
    return zip;
}

Result<ZipEntryReader> ZipArchive::open_entry(size_t index) const {
    const ZipEntry& e = entries_.at(index);
    if (e.encrypted()) return fail("unsupported Zip archive: Password required to decrypt file");
    if (!zip_method_supported(e.method)) return fail("unsupported Zip archive: Compression method not supported");

    auto data_at = entry_data_offset(*source_, e);
    if (!data_at) return fail(data_at.error());

    auto decoder = make_entry_decoder(e.method, e.flags, e.size, CompressedInput{source_, *data_at, e.compressed_size});
    if (!decoder) return fail(decoder.error());
    return ZipEntryReader(std::move(*decoder), e.size, e.crc32);
}
