/*
 * Checks is_skin_png and is_skin_size against PNGs built by the fixture. In these cases a picture
 * passes only when its width is a multiple of 64 up to kMaxSkinWidth and its height equals the
 * width or half of it. A picture that is truncated, has a broken checksum, is not a PNG, or
 * carries animation chunks before the end chunk is refused. The helpers in the anonymous namespace
 * derive each bad input from a valid 64 x 64 picture, using byte offsets that follow the PNG chunk
 * layout, so each case differs from a passing one in a single respect.
 */
#include <gtest/gtest.h>

#include <string>

#include "personal/skin_picture.h"
#include "support/png_fixture.h"

namespace {

// Builds a valid picture with only the size changed from the fixture's defaults; most cases keep
// it or alter it.
std::string png(std::uint32_t width, std::uint32_t height) { return make_png({.width = width, .height = height}); }

// The header chunk of a real picture followed by bytes that are no chunks at all.
std::string header_then(std::string rest) {
    // The 8-byte signature plus the 25-byte header chunk (4 length, 4 type, 13 data, 4 checksum)
    // ends exactly where the next chunk would start, so `rest` replaces every later chunk.
    const std::string whole = png(64, 64);
    return whole.substr(0, 8 + 25) + std::move(rest);
}

// A chunk put in before the image data.
std::string with_chunk_before_image(const std::string& png, const std::string& chunk) {
    // A chunk's type follows its 4-byte length, so stepping back 4 from "IDAT" reaches the start
    // of the image data chunk; the input must contain that chunk.
    const std::size_t image = png.find("IDAT") - 4;
    return png.substr(0, image) + chunk + png.substr(image);
}

std::string with_byte_flipped(std::string bytes, std::size_t at) {
    // XOR with a nonzero mask always changes the byte, so whatever checksum covers offset `at` no
    // longer matches.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
    return bytes;
}

}  // namespace

TEST(SkinPicture, TakesOnlyWholePngsOfASkinsSize) {
    const std::string good = png(64, 64);
    struct Case {
        const char* what;
        std::string bytes;
        bool skin;
    };
    // The end chunk has no data, so it is 12 bytes. That makes size - 12 - 1 the last checksum
    // byte of the image data chunk, and size - 12 - 20 cuts that chunk short. 8 + 8 + 13 is the
    // first byte of the header's checksum.
    const Case cases[] = {
        {"64 x 64", good, true},
        {"64 x 32", png(64, 32), true},
        {"128 x 128", png(128, 128), true},
        {"128 x 64", png(128, 64), true},
        {"the widest", png(kMaxSkinWidth, kMaxSkinWidth), true},
        {"grey, one bit", make_png({.width = 64, .height = 32, .color_type = 0, .bit_depth = 1}), true},
        {"wider than the widest", png(kMaxSkinWidth + 64, kMaxSkinWidth + 64), false},
        {"16384 x 16384", make_png({.width = 16384, .height = 16384, .color_type = 0, .bit_depth = 1}), false},
        {"1 x 1", png(1, 1), false},
        {"zero width", png(0, 64), false},
        {"zero height", png(64, 0), false},
        {"not a multiple of 64", png(96, 96), false},
        {"taller than wide", png(32, 64), false},
        {"neither square nor 2:1", png(64, 48), false},
        {"header, then garbage", header_then(std::string(200, 'g')), false},
        {"header only", header_then(""), false},
        {"image data cut short", good.substr(0, good.size() - 12 - 20), false},
        {"image data's checksum wrong", with_byte_flipped(good, good.size() - 12 - 1), false},
        {"header's checksum wrong", with_byte_flipped(good, 8 + 8 + 13), false},
        {"signature only", good.substr(0, 8), false},
        {"empty", "", false},
        {"a GIF", "GIF89a\x40\0\x40\0 and then some more bytes of a picture", false},
        // A skin is a still texture: no animation, however small.
        {"64 x 64 in two frames", make_apng({.width = 64, .height = 64}, 2), false},
        {"64 x 64, one frame announced and held", make_apng({.width = 64, .height = 64}, 1), false},
        {"20,000 frames of 1 x 1 over 1024 x 1024", many_frames_apng(1024, 1024), false},
        {"an animation control alone", with_chunk_before_image(good, actl_chunk(2)), false},
        {"a frame control alone", with_chunk_before_image(good, fctl_chunk(0, {.width = 64, .height = 64})), false},
        // Nothing after the end chunk is read, by the game or the web view.
        {"animation chunks after the end", good + actl_chunk(2) + fctl_chunk(0, {}), true},
    };
    // The case name is streamed with each failure because one test loops over all cases.
    for (const auto& c : cases) EXPECT_EQ(is_skin_png(c.bytes), c.skin) << c.what;
}

TEST(SkinPicture, FollowsThePagesSizeRule) {
    struct Case {
        std::uint32_t width, height;
        bool skin;
    };
    const Case cases[] = {
        {64, 64, true},   {64, 32, true},  {192, 96, true}, {0, 0, false},   {64, 16, false},
        {32, 32, false},  {32, 16, false}, {65, 65, false}, {128, 256, false},
    };
    // 192 x 96 passes as a multiple of 64 at 2:1; 65 x 65 and 32 x 32 fail the multiple, 64 x 16
    // the ratio, and 128 x 256 is taller than wide.
    for (const auto& c : cases) EXPECT_EQ(is_skin_size(c.width, c.height), c.skin) << c.width << " x " << c.height;
}
