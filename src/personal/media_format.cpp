// media_format (media_check.h) by itself: the video check's child reads a Motion JPEG frame by it
// and links nothing else of the media check.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "personal/media_check.h"

namespace {

std::uint32_t big_endian(std::string_view bytes) {
    std::uint32_t value = 0;
    for (const char c : bytes) value = (value << 8) | static_cast<unsigned char>(c);
    return value;
}

// An ISO base media file ("ftyp" first) is a video here unless one of its brands names a still
// image (AVIF, HEIF): the web view decodes those as pictures, which no header reader here measures.
bool is_video_file_type(std::string_view head) {
    static constexpr std::array<std::string_view, 11> kImageBrands = {
        "avif", "avis", "heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "mif2", "msf1"};
    const std::size_t box = std::min<std::size_t>(big_endian(head.substr(0, 4)), head.size());
    if (box < 16) return false;
    for (std::size_t at = 8; at + 4 <= box; at += 4) {
        if (at == 12) continue;  // the minor version
        if (std::ranges::find(kImageBrands, head.substr(at, 4)) != kImageBrands.end()) return false;
    }
    return true;
}

}  // namespace

MediaFormat media_format(std::string_view head) {
    if (head.starts_with("\x89PNG\r\n\x1a\n")) return MediaFormat::Png;
    if (head.starts_with("\xff\xd8\xff")) return MediaFormat::Jpeg;
    if (head.starts_with("GIF87a") || head.starts_with("GIF89a")) return MediaFormat::Gif;
    if (head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == "WEBP") return MediaFormat::WebP;
    if (head.starts_with("\x1a\x45\xdf\xa3")) return MediaFormat::Matroska;  // EBML, the start of every WebM
    if (head.size() >= 8 && head.substr(4, 4) == "ftyp" && is_video_file_type(head)) return MediaFormat::Mp4;
    return MediaFormat::Unknown;
}
