// The frame sizes a video stream names in its own headers, read without decoding a frame. A decoder
// sizes its pictures by these headers, not by what the container says about the track: a VP8 or VP9
// frame header, or an H.264 or H.265 sequence parameter set, wherever it appears (the codec
// configuration or any frame; a stream may change its size at any key frame).
//
//   video_codec("video/x-vp8")            the codec of a stream's media type, when it is one read here
//   read_codec_config(stream, avcC bytes) the parameter sets a track's configuration carries
//   read_frame(stream, frame bytes)       the headers of one coded frame (a VP9 superframe: each frame)
//
// Each header is read as the web view's decoder reads it, or not at all: a profile, format or value
// the reader was not checked against the decoder for marks the stream unreadable, as does a header
// that cannot be read. A size it could not see is no size measured. The decoder splits an H.264 or
// H.265 unit behind a length (in an MP4 or Matroska track's frames or configuration) again wherever a
// start code stands inside it; a conforming unit holds none (its encoder escapes them), so a stream
// with such a unit is unreadable rather than read as one unit. Nothing here allocates more than the
// bytes it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Motion JPEG frames are pictures: the picture check reads them (video_check.cpp), not this file.
enum class VideoCodec { Vp8, Vp9, H264, H265, Jpeg };

// VP8, VP9, H.264, H.265 and Motion JPEG by their GStreamer media types; any other codec is none.
std::optional<VideoCodec> video_codec(std::string_view media_type);

struct FrameSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    std::uint64_t pixels() const { return std::uint64_t{width} * height; }
    std::uint32_t longer_side() const { return width > height ? width : height; }
    bool operator==(const FrameSize&) const = default;
};

// A pixel aspect ratio, width to height; 0/0 where none is named.
struct PixelAspect {
    std::uint32_t num = 0;
    std::uint32_t den = 0;

    bool named() const { return num != 0 && den != 0; }
    bool square() const { return num == den; }
    bool operator==(const PixelAspect&) const = default;
};

struct StreamHeaders {
    VideoCodec codec = VideoCodec::Vp8;
    // H.264 and H.265: the bytes of each unit's length before it (1 to 4), as the codec configuration
    // gives it; 0 for units separated by start codes.
    unsigned nal_length_size = 0;
    // Of every size a header named: the one of most pixels and the one of the longest side (0×0
    // until one was read).
    FrameSize largest;
    FrameSize longest;
    // H.264: of every sample aspect ratio a sequence parameter set names (its VUI), the widest and the
    // tallest. VP8 and VP9 name none the decoder uses (VP9's render size is not read by it), and an
    // H.265 set's is not read here.
    PixelAspect widest;
    PixelAspect tallest;
    bool unreadable = false;

    bool measured() const { return !unreadable && largest.pixels() > 0; }
};

// Counts one more size a stream names.
void note_frame_size(StreamHeaders& stream, FrameSize size);

// H.264 "avcC" or H.265 "hvcC": its unit length size and its sequence parameter sets. Nothing for
// VP8 and VP9, whose configuration names no size.
void read_codec_config(StreamHeaders& stream, std::string_view config);
// One coded frame as the demuxer hands it over.
void read_frame(StreamHeaders& stream, std::string_view frame);
