// A video file as its demuxer reads it, and what makes one unsafe to hand to the demuxer at all.
// Matroska tracks may be compressed frame by frame (zlib, bzip2, LZO) and an MP4's movie header as a
// whole ("cmov"); both demuxers inflate those with no bound of their own, so a few megabytes of file
// can take gigabytes before a header is seen. No background needs either. Only the structure is
// walked (element and box headers, the Matroska track entries); no frame is read.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

enum class VideoContainer { Matroska, Mp4 };

// The bytes a reader asks for: `size` in all, any range of them read into `out` on request (false
// when they cannot be read).
struct VideoBytes {
    std::uint64_t size = 0;
    std::function<bool(std::uint64_t offset, std::span<char> out)> read;
};

// Whether no Matroska track carries content encodings, or no MP4 movie header is compressed. A
// Matroska structure that does not read is not plain.
bool container_is_plain(VideoContainer container, const VideoBytes& bytes);
