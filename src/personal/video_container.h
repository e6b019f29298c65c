// A video file as its demuxer reads it, and what makes one unsafe to hand to the demuxer at all.
// Matroska tracks may be compressed frame by frame (zlib, bzip2, LZO) and an MP4's movie header as a
// whole ("cmov"); both demuxers inflate those with no bound of their own, so a few megabytes of file
// can take gigabytes before a header is seen. No background needs either. The demuxers also follow
// a structure as deep as it nests (50,000 boxes or chapters inside each other overflowed their
// stack) and take every track they are given (20,000 tracks held one for minutes): the walk refuses
// a structure nested past a small depth and more than a few tracks, and stops after a bounded number
// of elements, so that what it passes on is a file any background could be. Only the structure is
// walked (element and box headers: the Matroska tracks, chapters and tags, the MP4 movie, its tracks,
// fragments and metadata); no frame is read. It runs in the measuring child, under its limits, before
// the demuxer (video_probe.h).
#pragma once

#include <cstddef>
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

// `source` read through a buffer of kVideoReadBuffer bytes: a read within the last range fetched is
// served from it, a longer one goes to the source whole. The walk asks for a few bytes at a time, and
// through the buffer it costs a system call per 64 KB rather than per element.
inline constexpr std::size_t kVideoReadBuffer = 64 * 1024;
VideoBytes read_through_buffer(VideoBytes source);

// How far the walk goes along: levels of nesting (the segment or the movie is the first), tracks, and
// elements or boxes in all. A live recording's clusters of unknown size are read into, so each of its
// frames counts: an hour of a screen recording in 50 MB holds some 300,000; a file of a million tiny
// elements is no video, and walking it costs the launcher about a second.
inline constexpr unsigned kMaxContainerDepth = 16;
inline constexpr unsigned kMaxContainerTracks = 16;
inline constexpr std::uint64_t kMaxContainerElements = 1'000'000;

// Whether no Matroska track carries content encodings, or no MP4 movie header is compressed, an MP4
// has a movie header at its top, and the structure keeps within the bounds above. A Matroska
// structure that does not read is not plain.
bool container_is_plain(VideoContainer container, const VideoBytes& bytes);
