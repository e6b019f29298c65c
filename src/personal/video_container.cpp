#include "personal/video_container.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

std::optional<std::uint64_t> read_big_endian(const VideoBytes& bytes, std::uint64_t at, std::size_t length) {
    std::array<char, 8> buffer{};
    if (length > buffer.size() || at > bytes.size || length > bytes.size - at) return std::nullopt;
    if (!bytes.read(at, std::span(buffer.data(), length))) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < length; ++i) value = (value << 8) | static_cast<unsigned char>(buffer[i]);
    return value;
}

struct EbmlElement {
    std::uint32_t id = 0;
    std::optional<std::uint64_t> size;  // none: unknown, to the end of its parent
    std::uint64_t data = 0;             // where its content starts
};

// An element's ID (1 to 4 bytes, marker kept) and size (1 to 8 bytes, marker dropped).
std::optional<EbmlElement> read_ebml_element(const VideoBytes& bytes, std::uint64_t at) {
    auto length_at = [&](std::uint64_t where, unsigned most) -> std::optional<unsigned> {
        const auto first = read_big_endian(bytes, where, 1);
        if (!first || *first == 0) return std::nullopt;
        const auto length = static_cast<unsigned>(std::countl_zero(static_cast<std::uint8_t>(*first))) + 1;
        if (length > most) return std::nullopt;
        return length;
    };
    const auto id_length = length_at(at, 4);
    if (!id_length) return std::nullopt;
    const auto id = read_big_endian(bytes, at, *id_length);
    const auto size_length = length_at(at + *id_length, 8);
    if (!id || !size_length) return std::nullopt;
    const auto raw = read_big_endian(bytes, at + *id_length, *size_length);
    if (!raw) return std::nullopt;
    const unsigned bits = 7 * *size_length;
    const std::uint64_t value = *raw & ((std::uint64_t{1} << bits) - 1);
    EbmlElement element{static_cast<std::uint32_t>(*id), value, at + *id_length + *size_length};
    if (value == (std::uint64_t{1} << bits) - 1) element.size.reset();
    return element;
}

constexpr std::uint32_t kEbmlSegment = 0x18538067;
constexpr std::uint32_t kEbmlTracks = 0x1654AE6B;
constexpr std::uint32_t kEbmlTrackEntry = 0xAE;
constexpr std::uint32_t kEbmlContentEncodings = 0x6D80;
constexpr std::uint32_t kEbmlChapters = 0x1043A770;
constexpr std::uint32_t kEbmlTags = 0x1254C367;

// The master elements below Tracks, Chapters and Tags: a track's parts, editions and chapters (which
// nest in each other), tags and their simple tags (which nest too).
bool is_matroska_master(std::uint32_t id) {
    static constexpr std::uint32_t kMasters[] = {
        kEbmlTrackEntry, 0xE0 /* Video */, 0xE1 /* Audio */, 0x55B0 /* Colour */, 0x55D0 /* MasteringMetadata */,
        0x7670 /* Projection */, 0xE2 /* TrackOperation */, 0xE3, 0xE4, 0xE9, 0x6624 /* TrackTranslate */,
        0x41E4 /* BlockAdditionMapping */, 0x45B9 /* EditionEntry */, 0x4520 /* EditionDisplay */,
        0xB6 /* ChapterAtom */, 0x8F /* ChapterTrack */, 0x80 /* ChapterDisplay */, 0x6944 /* ChapProcess */,
        0x6911 /* ChapProcessCommand */, 0x7373 /* Tag */, 0x63C0 /* Targets */, 0x67C8 /* SimpleTag */};
    return std::ranges::find(kMasters, id) != std::end(kMasters);
}

// What one walk has met so far, against the bounds of the header.
struct Walk {
    const VideoBytes& bytes;
    std::uint64_t elements = 0;
    unsigned tracks = 0;

    // Counts one more element or box, and one more track; false past either bound.
    bool count(bool track) {
        if (++elements > kMaxContainerElements) return false;
        return !track || ++tracks <= kMaxContainerTracks;
    }
};

// Whether the children of a master element at `depth` are plain: no track carries content
// encodings, nothing nests past the bound, the tracks stay within theirs. Every child must read and
// fit its parent.
bool matroska_children_plain(Walk& walk, std::uint64_t at, std::uint64_t end, unsigned depth) {
    while (at < end) {
        const auto element = read_ebml_element(walk.bytes, at);
        if (!element || !element->size || *element->size > end - std::min(element->data, end)) return false;
        if (element->id == kEbmlContentEncodings || !walk.count(element->id == kEbmlTrackEntry)) return false;
        if (is_matroska_master(element->id)) {
            if (depth + 1 >= kMaxContainerDepth) return false;
            if (!matroska_children_plain(walk, element->data, element->data + *element->size, depth + 1)) return false;
        }
        at = element->data + *element->size;
    }
    return true;
}

// Every Tracks, Chapters and Tags element of the file, wherever it stands. An element of unknown
// size (the segment, a cluster of a live recording) is read into rather than over; a structure that
// does not read is not plain. The segment and what it holds are counted as its first two levels.
bool matroska_plain(const VideoBytes& bytes) {
    Walk walk{bytes};
    std::uint64_t at = 0;
    while (at < bytes.size) {
        const auto element = read_ebml_element(bytes, at);
        if (!element || !walk.count(false)) return false;
        if (!element->size || element->id == kEbmlSegment) {
            at = element->data;
            continue;
        }
        // A file cut short ends inside its last element; the demuxer reads no further either.
        const std::uint64_t end = element->data + std::min(*element->size, bytes.size - std::min(element->data, bytes.size));
        if ((element->id == kEbmlTracks || element->id == kEbmlChapters || element->id == kEbmlTags) &&
            !matroska_children_plain(walk, element->data, end, 2))
            return false;
        at = end;
    }
    return true;
}

struct Mp4Box {
    std::uint64_t type = 0;
    std::uint64_t header = 8;
    std::uint64_t length = 0;  // header included
};

std::optional<Mp4Box> read_mp4_box(const VideoBytes& bytes, std::uint64_t at, std::uint64_t end) {
    const auto size = read_big_endian(bytes, at, 4);
    const auto type = read_big_endian(bytes, at + 4, 4);
    if (!size || !type) return std::nullopt;
    Mp4Box box{*type, 8, *size};
    if (*size == 1) {
        const auto large = read_big_endian(bytes, at + 8, 8);
        if (!large) return std::nullopt;
        box.header = 16;
        box.length = *large;
    } else if (*size == 0) {
        box.length = end - at;  // to the end
    }
    if (box.length < box.header || box.length > end - at) return std::nullopt;
    return box;
}

constexpr std::uint32_t fourcc(const char (&text)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3]));
}

constexpr std::uint64_t kMoov = fourcc("moov"), kCmov = fourcc("cmov"), kTrak = fourcc("trak"),
                        kMeta = fourcc("meta");

// The boxes that hold boxes, as the demuxer reads them: the movie and its tracks, fragments, user
// data and metadata ("meta" has four bytes of version and flags before its boxes).
bool is_mp4_container(std::uint64_t type) {
    static constexpr std::uint64_t kContainers[] = {
        kMoov, kTrak, fourcc("mdia"), fourcc("minf"), fourcc("stbl"), fourcc("dinf"), fourcc("edts"),
        fourcc("udta"), fourcc("mvex"), fourcc("tref"), kMeta, fourcc("ilst"), fourcc("moof"), fourcc("traf"),
        fourcc("mfra"), fourcc("sinf"), fourcc("schi"), fourcc("gmhd"), fourcc("tapt"), fourcc("clip"),
        fourcc("wave")};
    return std::ranges::find(kContainers, type) != std::end(kContainers);
}

// Whether the boxes of a container at `depth` hold no compressed movie header, nest within the bound
// and hold the tracks within theirs. Inside a container a box must fit it; what follows the last box
// that reads is left alone, as the demuxer leaves it.
bool mp4_children_plain(Walk& walk, std::uint64_t at, std::uint64_t end, unsigned depth) {
    while (at < end) {
        const auto box = read_mp4_box(walk.bytes, at, end);
        if (!box) break;
        if (box->type == kCmov || !walk.count(box->type == kTrak)) return false;
        if (is_mp4_container(box->type)) {
            if (depth + 1 >= kMaxContainerDepth) return false;
            const std::uint64_t skip = box->header + (box->type == kMeta ? 4 : 0);
            if (skip <= box->length && !mp4_children_plain(walk, at + skip, at + box->length, depth + 1)) return false;
        }
        at += box->length;
    }
    return true;
}

// Whether the file holds a movie header at its top (without one the demuxer has nothing to go by, and
// one renamed away left it looping over the fragments for good), and its boxes are plain.
bool mp4_plain(const VideoBytes& bytes) {
    Walk walk{bytes};
    bool movie = false;
    for (std::uint64_t at = 0; at < bytes.size;) {
        const auto box = read_mp4_box(bytes, at, bytes.size);
        if (!box) break;  // what follows is no box: the demuxer reads no further either
        if (!walk.count(false)) return false;
        if (box->type == kMoov) movie = true;
        if (is_mp4_container(box->type) && !mp4_children_plain(walk, at + box->header, at + box->length, 1))
            return false;
        at += box->length;
    }
    return movie;
}

}  // namespace

VideoBytes read_through_buffer(VideoBytes source) {
    struct Buffer {
        VideoBytes source;
        std::vector<char> bytes;
        std::uint64_t start = 0;
        std::size_t filled = 0;
    };
    auto buffer = std::make_shared<Buffer>(Buffer{std::move(source), std::vector<char>(kVideoReadBuffer)});
    const std::uint64_t size = buffer->source.size;
    return {size, [buffer](std::uint64_t offset, std::span<char> out) {
                Buffer& b = *buffer;
                if (offset > b.source.size || out.size() > b.source.size - offset) return false;
                if (out.size() >= b.bytes.size()) return b.source.read(offset, out);
                if (offset < b.start || offset + out.size() > b.start + b.filled) {
                    const auto count =
                        static_cast<std::size_t>(std::min<std::uint64_t>(b.bytes.size(), b.source.size - offset));
                    b.filled = 0;
                    if (!b.source.read(offset, std::span(b.bytes.data(), count))) return false;
                    b.start = offset;
                    b.filled = count;
                }
                std::memcpy(out.data(), b.bytes.data() + (offset - b.start), out.size());
                return true;
            }};
}

bool container_is_plain(VideoContainer container, const VideoBytes& bytes) {
    return container == VideoContainer::Matroska ? matroska_plain(bytes) : mp4_plain(bytes);
}
