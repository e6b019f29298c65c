// The frames of an animated PNG as the web view's decoder takes them, from fixtures made here: an
// animation control's count, frame controls and frame data with their sequence numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "personal/png_animation.h"
#include "support/png_fixture.h"

namespace {

using Kind = PngAnimation::Kind;

const PngFixture kCanvas{.width = 64, .height = 32};

PngAnimation read(const std::string& bytes, const PngFixture& canvas = kCanvas) {
    return read_png_animation(bytes, canvas.width, canvas.height);
}

// The canvas's head, then `middle`, then its end: chunks laid out by hand.
std::string laid_out(const std::string& middle, const PngFixture& canvas = kCanvas) {
    const PngPieces pieces = png_pieces(canvas);
    return pieces.head + middle + pieces.end;
}

const PngFrame kWhole{.width = kCanvas.width, .height = kCanvas.height};
const std::string kOnePixel = png_frame_data(kCanvas, 1, 1);

// A frame after the image data: its control and one data chunk, sequence numbers from `sequence`.
std::string frame(std::uint32_t sequence, const PngFrame& f = {}) {
    return fctl_chunk(sequence, f) + fdat_chunk(sequence + 1, png_frame_data(kCanvas, f.width, f.height));
}

std::string image() { return png_pieces(kCanvas).image; }

// A chunk whose checksum no longer matches.
std::string with_bad_checksum(std::string chunk) {
    chunk.back() = static_cast<char>(chunk.back() ^ 0x5a);
    return chunk;
}

}  // namespace

TEST(PngAnimation, CountsTheFramesTheDecoderKeeps) {
    struct Case {
        const char* what;
        std::string bytes;
        PngFixture canvas;
        Kind kind;
        std::uint64_t frames;
    };
    const PngFixture wide{.width = 640, .height = 360};
    const PngFixture reproduction{.width = 1024, .height = 1024, .color_type = 0, .bit_depth = 1};
    const Case cases[] = {
        {"a still picture", make_png(kCanvas), kCanvas, Kind::Still, 1},
        {"8 frames of 640 x 360", make_apng(wide, 8, {.width = 640, .height = 360}), wide, Kind::Animated, 8},
        {"one frame, the image data", make_apng(kCanvas, 1), kCanvas, Kind::Animated, 1},
        // With no frame control before it, the image data is no frame: the controls after it are.
        {"the image data hidden", laid_out(actl_chunk(2) + image() + frame(0) + frame(2)), kCanvas, Kind::Animated, 2},
        // The decoder makes room for every announced frame and decodes those present: the larger counts.
        {"fewer announced than present", make_apng(kCanvas, 8, {}, 3), kCanvas, Kind::Animated, 8},
        {"more announced than present", make_apng(kCanvas, 2, {}, 100), kCanvas, Kind::Animated, 100},
        {"the most a count may announce", make_apng(kCanvas, 2, {}, 0x7fff'ffff), kCanvas, Kind::Animated, 0x7fff'ffff},
        {"frames placed at the canvas's far corner",
         make_apng(kCanvas, 3, {.width = 4, .height = 2, .x = 60, .y = 30, .dispose = 2, .blend = 1}), kCanvas,
         Kind::Animated, 3},
        // The reproduction: 20,000 frames of one pixel over 1024 x 1024, read no further than the bound.
        {"20,000 frames announced", make_apng(reproduction, 20'000), reproduction, Kind::Animated, 20'000},
        {"20,000 frames, 3 announced", make_apng(reproduction, 20'000, {}, 3), reproduction, Kind::Animated,
         kMaxPngFrames + 1},
        // The decoder reads nothing after the end chunk.
        {"animation chunks after the end", make_png(kCanvas) + actl_chunk(5) + frame(0), kCanvas, Kind::Still, 1},
        // A file cut inside its last frame's data: the count stands.
        {"cut inside a frame's data", make_apng(kCanvas, 3).substr(0, make_apng(kCanvas, 3).size() - 12 - 8),
         kCanvas, Kind::Animated, 3},
    };
    for (const auto& c : cases) {
        const PngAnimation animation = read(c.bytes, c.canvas);
        EXPECT_EQ(animation.kind, c.kind) << c.what;
        EXPECT_EQ(animation.frames, c.frames) << c.what;
    }
}

// Whatever the decoder would read otherwise than the format lays down is not measured.
TEST(PngAnimation, RefusesWhatTheDecoderWouldReadOtherwise) {
    const std::string actl = actl_chunk(2);
    const std::string first = fctl_chunk(0, kWhole);
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"a frame past the right edge", laid_out(actl + first + image() + frame(1, {.width = 2, .x = 63}))},
        {"a frame past the bottom", laid_out(actl + first + image() + frame(1, {.height = 2, .y = 31}))},
        {"an offset that wraps round", laid_out(actl + first + image() + frame(1, {.x = 0xffff'ffff}))},
        {"a frame wider than the canvas", laid_out(actl + first + image() + frame(1, {.width = 65}))},
        {"a frame of no width", laid_out(actl + first + image() + frame(1, {.width = 0}))},
        {"a frame of no height", laid_out(actl + first + image() + frame(1, {.height = 0}))},
        {"the image data's frame smaller than the canvas",
         laid_out(actl + fctl_chunk(0, {.width = 32, .height = 32}) + image() + frame(1))},
        {"the image data's frame moved", laid_out(actl + fctl_chunk(0, {.width = 64, .height = 31, .y = 1}) + image() + frame(1))},
        {"two frame controls before the image data", laid_out(actl + first + fctl_chunk(1, kWhole) + image() + frame(2))},
        {"a disposal past the three", laid_out(actl + first + image() + frame(1, {.dispose = 3}))},
        {"a blending past the two", laid_out(actl + first + image() + frame(1, {.blend = 2}))},
        {"sequence numbers starting at 1", laid_out(actl + fctl_chunk(1, kWhole) + image() + frame(2))},
        {"a sequence number skipped", laid_out(actl + first + image() + frame(2))},
        {"a sequence number repeated", laid_out(actl + first + image() + fctl_chunk(1, {}) + fdat_chunk(1, kOnePixel))},
        {"a frame control one byte short", laid_out(actl + first + image() +
                                                    png_chunk("fcTL", fctl_chunk(1, {}).substr(8, 25)) +
                                                    fdat_chunk(2, kOnePixel))},
        {"a frame control one byte long", laid_out(actl + first + image() +
                                                   png_chunk("fcTL", fctl_chunk(1, {}).substr(8, 26) + "x") +
                                                   fdat_chunk(2, kOnePixel))},
        {"a frame control's checksum wrong", laid_out(actl + first + image() + with_bad_checksum(fctl_chunk(1, {})) +
                                                      fdat_chunk(2, kOnePixel))},
        {"the animation control's checksum wrong", laid_out(with_bad_checksum(actl) + first + image() + frame(1))},
        {"an animation control of 12 bytes", laid_out(png_chunk("acTL", std::string(11, '\0') + "\x02") + first +
                                                      image() + frame(1))},
        {"an animation of no frames", laid_out(actl_chunk(0) + first + image() + frame(1))},
        {"more frames than a count may say", laid_out(actl_chunk(0x8000'0000) + first + image() + frame(1))},
        {"more plays than a count may say", laid_out(actl_chunk(2, 0x8000'0000) + first + image() + frame(1))},
        {"two animation controls", laid_out(actl + actl_chunk(9) + first + image() + frame(1))},
        {"the animation control after the image data", laid_out(first + image() + actl + frame(1))},
        {"frame controls without an animation control", laid_out(first + image() + frame(1))},
        {"frame data without an animation control", laid_out(image() + fdat_chunk(0, kOnePixel))},
        {"frame data before the image data", laid_out(actl + first + fdat_chunk(1, kOnePixel) + image())},
        {"frame data for the image data's frame", laid_out(actl + first + image() + fdat_chunk(1, kOnePixel))},
        {"frame data without its sequence number", laid_out(actl + first + image() + fctl_chunk(1, {}) +
                                                             png_chunk("fdAT", "abc"))},
        {"a frame with no data, then another", laid_out(actl_chunk(3) + first + image() + fctl_chunk(1, {}) + frame(2))},
        {"a last frame with no data", laid_out(actl + first + image() + fctl_chunk(1, {}))},
        {"image data split round a frame", laid_out(actl + first + image() + frame(1) + image())},
    };
    for (const auto& c : cases) {
        const PngAnimation animation = read(c.bytes);
        EXPECT_EQ(animation.kind, Kind::Malformed) << c.what;
    }
    // The same chunks in their right order are an animation: each case above breaks only its own rule.
    EXPECT_EQ(read(laid_out(actl + first + image() + frame(1))).kind, Kind::Animated);
}

// A file is read through a window of its own: frames far past any head, in a file of many small
// chunks, are all met, and a read that fails ends the walk where the decoder's would end.
TEST(PngAnimation, ReadsFilesThroughAWindow) {
    const PngFixture canvas{.width = 640, .height = 360, .color_type = 0, .bit_depth = 1};
    const std::string bytes = make_apng(canvas, 5000, {}, 1);
    ASSERT_GT(bytes.size(), 4u * 64 * 1024);
    int reads = 0;
    const PngBytes file{bytes.size(), [&](std::uint64_t offset, std::span<char> out) {
                            ++reads;
                            if (offset > bytes.size() || out.size() > bytes.size() - offset) return false;
                            std::copy_n(bytes.data() + offset, out.size(), out.data());
                            return true;
                        }};
    const PngAnimation animation = read_png_animation(file, canvas.width, canvas.height);
    EXPECT_EQ(animation.kind, Kind::Animated);
    EXPECT_EQ(animation.frames, 5000u);
    EXPECT_LT(reads, 20) << "10,000 chunks read in windows, not one by one";

    const PngBytes failing{bytes.size(), [&](std::uint64_t offset, std::span<char> out) {
                               return offset + out.size() <= 100'000 && file.read(offset, out);
                           }};
    EXPECT_LT(read_png_animation(failing, canvas.width, canvas.height).frames, 5000u);
}
