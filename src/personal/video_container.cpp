#include "personal/video_container.h"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>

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

// Whether a Tracks element's entries (or, with `in_entry`, one entry's children) are plain: none
// carries content encodings. Entries are looked into one level deep, however they nest.
bool matroska_tracks_plain(const VideoBytes& bytes, std::uint64_t at, std::uint64_t end, bool in_entry = false) {
    while (at < end) {
        const auto element = read_ebml_element(bytes, at);
        if (!element || !element->size || *element->size > end - std::min(element->data, end)) return false;
        if (element->id == kEbmlContentEncodings) return false;
        if (!in_entry && element->id == kEbmlTrackEntry &&
            !matroska_tracks_plain(bytes, element->data, element->data + *element->size, true))
            return false;
        at = element->data + *element->size;
    }
    return true;
}

// Every Tracks element of the file, wherever it stands. An element of unknown size (the segment, a
// cluster of a live recording) is read into rather than over; a structure that does not read is not
// plain.
bool matroska_plain(const VideoBytes& bytes) {
    std::uint64_t at = 0;
    while (at < bytes.size) {
        const auto element = read_ebml_element(bytes, at);
        if (!element) return false;
        if (!element->size || element->id == kEbmlSegment) {
            at = element->data;
            continue;
        }
        // A file cut short ends inside its last element; the demuxer reads no further either.
        const std::uint64_t end = element->data + std::min(*element->size, bytes.size - std::min(element->data, bytes.size));
        if (element->id == kEbmlTracks && !matroska_tracks_plain(bytes, element->data, end)) return false;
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

// Whether the top-level "moov" boxes hold no compressed movie header.
bool mp4_plain(const VideoBytes& bytes) {
    constexpr std::uint64_t kMoov = 0x6d6f6f76, kCmov = 0x636d6f76;
    for (std::uint64_t at = 0; at < bytes.size;) {
        const auto box = read_mp4_box(bytes, at, bytes.size);
        if (!box) return true;  // what follows is no box: the demuxer reads no further either
        if (box->type == kMoov) {
            const std::uint64_t end = at + box->length;
            for (std::uint64_t child = at + box->header; child < end;) {
                const auto inner = read_mp4_box(bytes, child, end);
                if (!inner) break;
                if (inner->type == kCmov) return false;
                child += inner->length;
            }
        }
        at += box->length;
    }
    return true;
}

}  // namespace

bool container_is_plain(VideoContainer container, const VideoBytes& bytes) {
    return container == VideoContainer::Matroska ? matroska_plain(bytes) : mp4_plain(bytes);
}
