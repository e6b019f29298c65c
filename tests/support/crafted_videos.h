// Videos made to break a demuxer, written by hand a box or an element at a time (no muxer would make
// them): structures nested tens of thousands deep, files of thousands of tracks, a fragmented MP4
// whose movie header was renamed away, an MP4 whose one track claims millions of samples. Each is as
// small as its reproduction; the frames in them are the hand-made headers of video_fixtures.h.
#pragma once

#include <cstdint>
#include <string>

// An MP4 ("ftyp", then a "moov") whose movie holds `depth` "trak" boxes, each inside the one before.
std::string nested_trak_mp4(std::uint32_t depth);
// A WebM of one VP8 track (64 × 48, one key frame) whose chapters nest `depth` deep.
std::string nested_chapters_webm(std::uint32_t depth);
// A WebM of `tracks` VP8 tracks (64 × 48), each with one key frame in the one cluster.
std::string many_tracks_webm(std::uint32_t tracks);
// An MP4 of `tracks` H.264 tracks (64 × 48), each the same track of two frames over the same data.
std::string many_tracks_mp4(std::uint32_t tracks);
// A fragmented MP4 of one H.264 track (64 × 48): its movie header, `fragments` fragments of a few
// frames each, and the index of the fragments at its end. The movie header stands first, or is
// renamed "wide" (the demuxer then goes round the fragments for good), or is renamed and stands
// again after the fragments (which keeps the demuxer going round them just the same, although the
// file has a movie header at its top).
enum class MovieHeader { First, RenamedAway, LateAfterARenamedOne };
std::string fragmented_mp4(std::uint32_t fragments, MovieHeader header);
// An MP4 of one H.264 track (64 × 48) of `samples` samples of one byte each, in one chunk.
std::string many_samples_mp4(std::uint32_t samples);
