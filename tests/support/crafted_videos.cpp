/*
 * Writes malformed videos byte by byte. Big-endian helpers make fixed-width numbers. box and
 * full_box wrap MP4 bodies with their size and type, while element and vint_size do the same for
 * Matroska, and the public builders stack these into whole files. box and element take their size
 * from the finished body, so inner parts are built first. Where a body must hold the offset of
 * data that follows it, a builder makes the body with offset 0 to learn its length, then again
 * with the real offset; this works because that field has a fixed width.
 */
#include "support/crafted_videos.h"

#include <string_view>
#include <vector>

#include "support/video_fixtures.h"

namespace {

// ---------------------------------------------------------------- big-endian fields
void put_be(std::string& out, std::uint64_t value, int bytes) {
    // Writes the low bytes of value, most significant first; higher bits are dropped, so put_be(s,
    // 0x10203, 2) appends 0x02 0x03.
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xff);
}
std::string u16(std::uint64_t v) {
    std::string s;
    put_be(s, v, 2);
    return s;
}
std::string u32(std::uint64_t v) {
    std::string s;
    put_be(s, v, 4);
    return s;
}
std::string u64(std::uint64_t v) {
    std::string s;
    put_be(s, v, 8);
    return s;
}
std::string zeros(std::size_t n) {
    return std::string(n, '\0');
}

// ---------------------------------------------------------------- MP4 boxes
std::string box(std::string_view type, const std::string& body) {
    // The size counts the 4-byte size field and the 4-byte type too, so the type must be exactly
    // four characters; an empty body gives size 8.
    return u32(8 + body.size()) + std::string(type) + body;
}
std::string full_box(std::string_view type, std::uint8_t version, std::uint32_t flags,
                     const std::string& body) {
    // A full box's body starts with one version byte, then the flags' low three bytes, taken by
    // dropping the top byte of u32(flags).
    return box(type, std::string(1, static_cast<char>(version)) + u32(flags).substr(1) + body);
}

std::string matrix() {
    return u32(0x10000) + u32(0) + u32(0) + u32(0) + u32(0x10000) + u32(0) + u32(0) + u32(0) +
           u32(0x40000000);
}

std::string ftyp() {
    return box("ftyp", "isom" + u32(0x200) + "isomiso2avc1mp41");
}

std::string mvhd(std::uint32_t next_track) {
    // The caller's next_track is written as the header's last field; many_tracks_mp4 passes one
    // past its highest track ID.
    return full_box("mvhd", 0, 0,
                    u32(0) + u32(0) + u32(1000) + u32(0) + u32(0x10000) + u16(0x100) + zeros(10) + matrix() +
                        zeros(24) + u32(next_track));
}

// One track's sample table; trak writes it into the timing, chunk, size and chunk offset boxes.
struct SampleTable {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> durations;  // (count, delta)
    std::vector<std::uint32_t> chunk_runs;                           // samples per chunk, from chunk 1
    std::uint32_t fixed_size = 0;                                    // else `sizes`
    // count is written into the size box whether or not fixed_size is set, and sizes follow it
    // either way, so a table with fixed_size set leaves sizes empty.
    std::uint32_t count = 0;
    std::vector<std::uint32_t> sizes;
    std::vector<std::uint32_t> chunk_offsets;
};

std::string avc1_entry() {
    // The sample entry declares 64 × 48, matching the SPS inside its avcC configuration.
    const std::string config = avc_config({h264_sps({.width = 64, .height = 48})});
    return box("avc1", zeros(6) + u16(1) + zeros(16) + u16(64) + u16(48) + u32(0x480000) + u32(0x480000) +
                           u32(0) + u16(1) + zeros(32) + u16(0x18) + u16(0xffff) + box("avcC", config));
}

std::string trak(std::uint32_t id, const SampleTable& table) {
    std::string stts = u32(table.durations.size());
    for (const auto& [count, delta] : table.durations) stts += u32(count) + u32(delta);
    std::string stsc = u32(table.chunk_runs.size());
    for (std::size_t i = 0; i < table.chunk_runs.size(); ++i)
        stsc += u32(i + 1) + u32(table.chunk_runs[i]) + u32(1);
    std::string stsz = u32(table.fixed_size) + u32(table.count);
    for (const std::uint32_t size : table.sizes) stsz += u32(size);
    std::string stco = u32(table.chunk_offsets.size());
    for (const std::uint32_t offset : table.chunk_offsets) stco += u32(offset);
    const std::string stbl = box("stbl", full_box("stsd", 0, 0, u32(1) + avc1_entry()) +
                                             full_box("stts", 0, 0, stts) + full_box("stsc", 0, 0, stsc) +
                                             full_box("stsz", 0, 0, stsz) + full_box("stco", 0, 0, stco));
    const std::string minf =
        box("minf", full_box("vmhd", 0, 1, zeros(8)) +
                        box("dinf", full_box("dref", 0, 0, u32(1) + full_box("url ", 0, 1, ""))) + stbl);
    const std::string mdia = box(
        "mdia", full_box("mdhd", 0, 0, u32(0) + u32(0) + u32(25) + u32(0) + u16(0x55c4) + u16(0)) +
                    full_box("hdlr", 0, 0, u32(0) + "vide" + zeros(12) + std::string("video\0", 6)) + minf);
    const std::string tkhd =
        full_box("tkhd", 0, 3,
                 u32(0) + u32(0) + u32(id) + u32(0) + u32(0) + zeros(8) + u16(0) + u16(0) + u16(0) + u16(0) +
                     matrix() + u32(64 << 16) + u32(48 << 16));
    return box("trak", tkhd + mdia);
}

std::string h264_frame() {
    return length_prefixed({h264_idr_slice()});
}

// ---------------------------------------------------------------- Matroska elements
// A size in as few bytes as it fits (all ones in the bits is "unknown", so one more byte then).
std::string vint_size(std::uint64_t size) {
    int length = 1;
    while (length < 8 && size >= (std::uint64_t{1} << (7 * length)) - 1) ++length;
    std::string out;
    // The marker bit just above the 7 * length size bits gives the reader the field's length.
    put_be(out, size | (std::uint64_t{1} << (7 * length)), length);
    return out;
}
std::string element_id(std::uint32_t id) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8)
        if ((id >> shift) != 0) out += static_cast<char>((id >> shift) & 0xff);
    return out;
}
std::string element(std::uint32_t id, const std::string& content) {
    return element_id(id) + vint_size(content.size()) + content;
}
std::string uint_element(std::uint32_t id, std::uint64_t value) {
    std::string bytes;
    // do/while so that zero still takes one byte; other values take as few bytes as they need,
    // such as 1000000 as 0x0F 0x42 0x40.
    do {
        bytes.insert(bytes.begin(), static_cast<char>(value & 0xff));
        value >>= 8;
    } while (value != 0);
    return element(id, bytes);
}

std::string ebml_head() {
    return element(0x1A45DFA3, uint_element(0x4286, 1) + uint_element(0x42F7, 1) + uint_element(0x42F2, 4) +
                                   uint_element(0x42F3, 8) + element(0x4282, "webm") +
                                   uint_element(0x4287, 2) + uint_element(0x4285, 2));
}
// The segment with its size unknown (to the end of the file), and its information.
std::string segment_start() {
    return element_id(0x18538067) + std::string("\x01\xff\xff\xff\xff\xff\xff\xff", 8) +
           element(0x1549A966, uint_element(0x2AD7B1, 1000000) + element(0x4D80, "t") + element(0x5741, "t"));
}
std::string vp8_track(std::uint32_t number) {
    return element(0xAE, uint_element(0xD7, number) + uint_element(0x73C5, number) + uint_element(0x83, 1) +
                             element(0x86, "V_VP8") +
                             element(0xE0, uint_element(0xB0, 64) + uint_element(0xBA, 48)));
}
// A key frame of a track at time 0; the track's number as a vint of one or two bytes.
std::string simple_block(std::uint32_t track) {
    std::string number;
    // Below 0x7f the number fits one byte with its marker bit, so track 1 is 0x81; track 200 takes
    // two bytes, 0x40 0xC8.
    if (track < 0x7f)
        number = std::string(1, static_cast<char>(0x80 | track));
    else
        put_be(number, 0x4000 | track, 2);
    return element(0xA3, number + u16(0) + "\x80" + vp8_key_frame(64, 48));
}

}  // namespace

std::string nested_trak_mp4(std::uint32_t depth) {
    // moov's size counts its own header and all the trak headers: with depth 2, moov says 24, the
    // outer trak 16 and the inner one 8, an empty trak.
    std::string out = ftyp() + u32(8 + 8ull * depth) + "moov";
    out.reserve(out.size() + 8ull * depth);
    for (std::uint32_t level = 0; level < depth; ++level) out += u32(8ull * (depth - level)) + "trak";
    return out;
}

std::string nested_chapters_webm(std::uint32_t depth) {
    // Chapter atoms inside each other, the innermost with its number and start; every atom's size is
    // worked out from the inside, then the headers are written from the outside in.
    const std::string innermost = uint_element(0x73C4, 1) + uint_element(0x91, 0);
    std::vector<std::uint64_t> content(depth);
    std::uint64_t inner_total = 0;
    // Walks outward from the innermost atom; the whole of each atom is its one-byte ID, its size
    // field and its content. The innermost part is 7 bytes, so with depth 2 the contents are 7
    // then 9, and inner_total ends at 11.
    for (std::uint32_t level = depth; level-- > 0;) {
        content[level] = level + 1 == depth ? innermost.size() : inner_total;
        inner_total = 1 + vint_size(content[level]).size() + content[level];
    }
    std::string atoms;
    atoms.reserve(inner_total);
    // Headers go outermost first and the innermost content comes last; with depth 2 the headers
    // are 0xB6 0x89 then 0xB6 0x87.
    for (std::uint32_t level = 0; level < depth; ++level) atoms += "\xB6" + vint_size(content[level]);
    atoms += innermost;
    const std::string chapters = element(0x1043A770, element(0x45B9, atoms));
    // The chapters sit between the tracks and the one cluster, which holds a single block for
    // track 1.
    return ebml_head() + segment_start() + element(0x1654AE6B, vp8_track(1)) + chapters +
           element(0x1F43B675, uint_element(0xE7, 0) + simple_block(1));
}

std::string many_tracks_webm(std::uint32_t tracks) {
    std::string entries, blocks;
    // Track numbers start at 1, and each track gets its own key-frame block in the same cluster.
    for (std::uint32_t number = 1; number <= tracks; ++number) {
        entries += vp8_track(number);
        blocks += simple_block(number);
    }
    return ebml_head() + segment_start() + element(0x1654AE6B, entries) +
           element(0x1F43B675, uint_element(0xE7, 0) + blocks);
}

std::string many_tracks_mp4(std::uint32_t tracks) {
    const std::string frame = h264_frame();
    const std::string head = ftyp();
    // mdat comes right after ftyp, so its data starts at head.size() + 8, past mdat's own header;
    // every track points its one chunk there.
    const std::string mdat = box("mdat", frame + frame);
    // Two samples, each lasting one time unit, in a single chunk, with both sizes listed one by
    // one.
    const SampleTable table{
        .durations = {{2, 1}},
        .chunk_runs = {2},
        .count = 2,
        .sizes = {static_cast<std::uint32_t>(frame.size()), static_cast<std::uint32_t>(frame.size())},
        .chunk_offsets = {static_cast<std::uint32_t>(head.size() + 8)}};
    std::string moov = mvhd(tracks + 1);
    for (std::uint32_t id = 1; id <= tracks; ++id) moov += trak(id, table);
    return head + mdat + box("moov", moov);
}

std::string fragmented_mp4(std::uint32_t fragments, MovieHeader header) {
    const SampleTable empty{};
    const std::string trex = full_box("trex", 0, 0, u32(1) + u32(1) + u32(1) + u32(0) + u32(0));
    // The track's own sample table is empty; its samples are held only in the fragments.
    const std::string movie = mvhd(2) + trak(1, empty) + box("mvex", trex);
    // Both other values write the same movie box under the name "wide", so no moov comes before
    // the fragments.
    std::string out = ftyp() + box(header == MovieHeader::First ? "moov" : "wide", movie);
    const std::string frame = h264_frame();
    constexpr std::uint32_t kFrames = 4;
    std::string index;  // where each fragment starts, for the random-access box at the end
    for (std::uint32_t n = 0; n < fragments; ++n) {
        // Each index entry holds the fragment's start time (n * 4), the byte offset of its moof
        // (out.size() before the fragment is appended) and three one-byte fields.
        index += u64(n * kFrames) + u64(out.size()) + "\x01\x01\x01";
        // The samples' data follows the fragment's header in its "mdat": the header's length decides
        // where, and the length does not depend on the offset written into it.
        auto moof = [&](std::uint32_t data_offset) {
            std::string run = u32(kFrames) + u32(data_offset);
            for (std::uint32_t i = 0; i < kFrames; ++i)
                run += u32(1) + u32(frame.size()) + u32(i == 0 ? 0x02000000 : 0x01010000);
            // tfhd's flags make data offsets count from the moof's first byte, which is why the
            // offset is the moof's size plus mdat's 8-byte header.
            const std::string traf = full_box("tfhd", 0, 0x020000, u32(1)) +
                                     full_box("tfdt", 1, 0, u64(n * kFrames)) +
                                     full_box("trun", 0, 0x000701, run);
            return box("moof", full_box("mfhd", 0, 0, u32(n + 1)) + box("traf", traf));
        };
        // For example, if moof(0) is 200 bytes, the first frame sits 208 bytes after the moof's
        // first byte.
        const std::string fragment = moof(static_cast<std::uint32_t>(moof(0).size() + 8));
        std::string data;
        for (std::uint32_t i = 0; i < kFrames; ++i) data += frame;
        out += fragment + box("mdat", data);
    }
    // The late moov follows every fragment but comes before the index box.
    if (header == MovieHeader::LateAfterARenamedOne) out += box("moov", movie);
    const std::string tfra = full_box("tfra", 1, 0, u32(1) + u32(0) + u32(fragments) + index);
    // mfro holds the size of the whole mfra box: 8 for mfra's header, then the tfra, then mfro's
    // own 16 bytes.
    return out + box("mfra", tfra + full_box("mfro", 0, 0, u32(8 + tfra.size() + 16)));
}

std::string many_samples_mp4(std::uint32_t samples) {
    const std::string head = ftyp();
    // The movie first, so the one chunk's place is known once its size is.
    auto movie = [&](std::uint32_t chunk) {
        // Each sample is one byte (fixed_size 1) and lasts 1, and all of them sit in one chunk.
        const SampleTable table{.durations = {{samples, 1}},
                                .chunk_runs = {samples},
                                .fixed_size = 1,
                                .count = samples,
                                .chunk_offsets = {chunk}};
        return box("moov", mvhd(2) + trak(1, table));
    };
    // moov's length does not depend on the offset, so movie(0) measures it; the chunk then starts
    // after ftyp, moov and mdat's 8-byte header.
    const std::string moov = movie(static_cast<std::uint32_t>(head.size() + movie(0).size() + 8));
    // The sample data is `samples` zero bytes, one per sample.
    return head + moov + box("mdat", std::string(samples, '\0'));
}
