// A video's frame size, read without decoding a frame. GStreamer's own demuxer (Matroska and WebM,
// or MP4 and QuickTime) takes the file apart; every coded frame of every picture stream then passes
// its codec's header reader (video_headers.h; a Motion JPEG frame, the picture check), since a decoder
// sizes its pictures by those headers and a container may claim a small size over a large stream. What
// the container claims counts as well.
// The whole file is read once, frame headers only: a 50 MB file takes a few tens of milliseconds.
#pragma once

#include <cstdint>

#include "personal/video_container.h"
#include "personal/video_headers.h"

// What a background video may be: 4096 pixels a side and the area of 3840×2160 (the web view holds
// a few decoded frames of it; at 16000×16000 it took gigabytes within seconds). The sizes read are
// the coded ones, whole blocks before cropping: H.265 codes 2160 lines as 2176 (blocks of up to 64
// pixels), so the area allows each side of 3840×2160 up to the next 64 pixels.
inline constexpr std::uint32_t kMaxVideoSide = 4096;
inline constexpr std::uint32_t kVideoCodingBlock = 64;
inline constexpr std::uint64_t kMaxVideoPixels =
    std::uint64_t{(3840 + kVideoCodingBlock - 1) / kVideoCodingBlock * kVideoCodingBlock} *
    ((2160 + kVideoCodingBlock - 1) / kVideoCodingBlock * kVideoCodingBlock);


struct VideoHead {
    enum class Kind {
        Fits,
        TooLarge,
        // No picture stream, one of a codec read nowhere here, a header that does not read, a file
        // the demuxer refuses, or a demuxer that did not finish in time.
        Unreadable,
    };
    Kind kind = Kind::Unreadable;
    FrameSize size;  // the largest size named (for TooLarge, one past the bounds)
};

// Reads the whole stream, or stops at the first size past the bounds. The demuxer takes the file as it
// is given: only a file whose structure container_is_plain has passed, and only in a child process
// (video_probe.h), where the demuxer's crash or stall costs nothing.
VideoHead measure_video(VideoContainer container, const VideoBytes& bytes);

// The measuring child starts GStreamer with the four plugins measure_video runs (the source, the two
// demuxers, the sink) loaded by file, and no registry: reading the cache of every installed plugin, and
// looking at each plugin file to see whether it changed, cost the child more than measuring a 50 MB
// file does. Before anything else of GStreamer runs in the process; false when a plugin is missing.
bool start_measuring_plugins_only();
