// The frames of an animated PNG, read from its chunks (acTL, fcTL, fdAT) as the web view's decoder
// reads them. The web view decodes every frame of an animation and keeps each as a whole canvas, so
// a picture of a few hundred kilobytes can claim gigabytes there: 20,000 frames of one pixel each
// over a canvas of 1024 × 1024 are 80 GB of frames.
//
// The decoder keeps as many frames as the animation control chunk (acTL) announces, and makes room
// for that many before any is decoded; it decodes those the frame controls (fcTL) bring. The frames
// counted are the larger of the two. An animation whose chunks the decoder would read in another way
// than the format lays down (a frame outside the canvas or the first frame not the canvas, sequence
// numbers out of order, controls of the wrong length or with a wrong checksum, frame data before the
// picture's or without a control, a second animation control, one after the image data) is
// Malformed: it is not measured.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

struct PngAnimation {
    enum class Kind {
        Still,     // no animation chunk before the end
        Animated,  // frames as counted
        Malformed,
    };
    Kind kind = Kind::Still;
    // The frames the web view may keep, each a whole canvas: 1 for a still picture. The walk stops
    // once more than kMaxPngFrames frame controls were met, so a count past that is "more".
    std::uint64_t frames = 1;
};

// The most frames an animation may announce or hold. The web view keeps a record of its own for each
// announced frame beside the canvases it decodes, whatever the canvas's size.
inline constexpr std::uint64_t kMaxPngFrames = 10'000;

// A PNG's bytes as the walk reads them: `read` fills `out` from `offset` and says whether it could.
struct PngBytes {
    std::uint64_t size = 0;
    std::function<bool(std::uint64_t offset, std::span<char> out)> read;
};

// Bytes in memory read the same way; they must outlive the result.
PngBytes bytes_in_memory(std::string_view bytes);

// The animation of a PNG whose canvas (from its header) is width × height. The chunks are walked to
// the end chunk (the decoder reads nothing after it) or to where the chunks end or break off, whose
// frames the decoder never sees either; chunk data other than the animation's controls is skipped
// unread.
PngAnimation read_png_animation(const PngBytes& bytes, std::uint32_t width, std::uint32_t height);
PngAnimation read_png_animation(std::string_view bytes, std::uint32_t width, std::uint32_t height);
