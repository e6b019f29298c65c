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
    FrameSize size;  // the largest size named or displayed (for TooLarge, one past the bounds)
};

// The size the web view reports for pictures of `size` at this pixel aspect ratio (the page's
// videoWidth and videoHeight), which the page holds to the same bounds: one side is kept and the other
// scaled by the display ratio, as WebKit's GStreamer player computes its natural size (the height
// kept when it divides by the ratio's reduced height, else the width when it divides by the reduced
// width, else the height, the other side rounded down). A square or unnamed ratio keeps the size.
FrameSize displayed_size(FrameSize size, PixelAspect aspect);

// Whether the web view's size counts (Displayed: the coded sizes and the sizes the pixel aspect ratio
// makes of them) or the coded sizes only (Coded: the launcher's test build, to hand the page a file
// that only the page's own guard stops).
enum class VideoAspect { Displayed, Coded };

// Reads the whole stream, or stops at the first size past the bounds. The demuxer takes the file as it
// is given: only a file whose structure container_is_plain has passed, and only in a child process
// (video_probe.h), where the demuxer's crash or stall costs nothing. The pixel aspect ratio is the
// demuxer's (Matroska's display size, MP4's "pasp" or track header) unless that is square or none,
// then the codec's own (H.264's), as the web view's decoders take it.
VideoHead measure_video(VideoContainer container, const VideoBytes& bytes, VideoAspect aspect = VideoAspect::Displayed);

// The measuring child starts GStreamer with the three plugins measure_video runs for the container
// (the source, its demuxer, the sink) loaded by file, and no registry: reading the cache of every
// installed plugin, and looking at each plugin file to see whether it changed, cost the child more
// than measuring a 50 MB file does. A WebM's check does not need the MP4 demuxer, nor the other way
// round. Before anything else of GStreamer runs in the process; false when a plugin does not load.
bool start_measuring_plugins_only(VideoContainer container);
