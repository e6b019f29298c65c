// libFuzzer target for what the video check reads itself: the codec headers (VP8 and VP9 frames,
// H.264 and H.265 parameter sets in a configuration or in frames) and the container walk that
// decides whether a file may be demuxed at all. The largest size read never has fewer pixels than the
// longest one, nor a longer side.
//
// Input: one byte (bits 0-1 the codec, bit 2: a configuration follows), then the configuration and
// each frame behind a two-byte big-endian length; whatever is left is the last frame. The whole input
// is also walked as a Matroska and as an MP4 file.
#include <cstring>
#include <string_view>

#include "fuzz_check.h"
#include "personal/video_container.h"
#include "personal/video_headers.h"

namespace {

std::string_view take(std::string_view& in) {
    if (in.size() < 2) {
        const std::string_view rest = in;
        in = {};
        return rest;
    }
    const std::size_t length = (static_cast<unsigned char>(in[0]) << 8) | static_cast<unsigned char>(in[1]);
    in.remove_prefix(2);
    const std::string_view piece = in.substr(0, length);
    in.remove_prefix(piece.size());
    return piece;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view whole(reinterpret_cast<const char*>(data), size);
    const VideoBytes bytes{size, [whole](std::uint64_t offset, std::span<char> out) {
                               if (offset > whole.size() || out.size() > whole.size() - offset) return false;
                               std::memcpy(out.data(), whole.data() + offset, out.size());
                               return true;
                           }};
    (void)container_is_plain(VideoContainer::Matroska, bytes);
    (void)container_is_plain(VideoContainer::Mp4, bytes);
    if (whole.empty()) return 0;

    std::string_view in = whole.substr(1);
    const auto selector = static_cast<unsigned char>(whole[0]);
    StreamHeaders stream{.codec = static_cast<VideoCodec>(selector & 3)};
    if (selector & 4) read_codec_config(stream, take(in));
    while (!in.empty()) read_frame(stream, take(in));

    FUZZ_CHECK(stream.nal_length_size <= 4);
    FUZZ_CHECK(stream.largest.pixels() >= stream.longest.pixels());
    FUZZ_CHECK(stream.longest.longer_side() >= stream.largest.longer_side());
    if (stream.measured()) FUZZ_CHECK(stream.largest.width > 0 && stream.largest.height > 0);
    return 0;
}
