// PNG fixtures written with zlib: whole pictures of any size, animated ones, and the pieces to break
// them with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct PngFixture {
    std::uint32_t width = 64;
    std::uint32_t height = 64;
    // 6: RGBA, 8 bits a sample. 0 with depth 1 (grey, one bit a pixel) keeps even a huge picture small
    // to make.
    std::uint8_t color_type = 6;
    std::uint8_t bit_depth = 8;
};

// Signature, IHDR, one IDAT of every row (filter 0, all pixels zero) and IEND, each chunk with its CRC.
std::string make_png(const PngFixture& picture);

// One chunk: length, type, data, CRC-32 of type and data.
std::string png_chunk(const std::string& type, const std::string& data);

// The picture padded to exactly `size` bytes (at least 12 more than it has) with a private chunk
// before its end, which a reader skips.
std::string png_padded_to(const std::string& png, std::size_t size);

// Animated PNGs. The chunks of an animation: its control (acTL), a frame's control (fcTL) and a
// frame's data (fdAT), each with its sequence number where it has one.
struct PngFrame {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint8_t dispose = 0;
    std::uint8_t blend = 0;
};
std::string actl_chunk(std::uint32_t frames, std::uint32_t plays = 0);
std::string fctl_chunk(std::uint32_t sequence, const PngFrame& frame);
std::string fdat_chunk(std::uint32_t sequence, const std::string& data);
// The zlib stream of a frame of width × height in the picture's colour type (all pixels zero).
std::string png_frame_data(const PngFixture& picture, std::uint32_t width, std::uint32_t height);

// The pieces of make_png(picture): the signature with IHDR, the IDAT chunk, the IEND chunk.
struct PngPieces {
    std::string head;
    std::string image;
    std::string end;
};
PngPieces png_pieces(const PngFixture& picture);

// An animation over the canvas of `picture`: the image data is its first frame (a frame control of
// the whole canvas before it), then `frames - 1` frames of `frame`, each a control and one data
// chunk. The animation control announces `announced` frames, or `frames` when that is 0.
std::string make_apng(const PngFixture& picture, std::uint32_t frames, const PngFrame& frame = {},
                      std::uint32_t announced = 0);

// The reproductions: 20,000 frames of one pixel over a canvas of width × height (1024 × 1024 for a
// skin, 1920 × 1080 for a background), about 1.3 MB either way; and an animation a background may
// be: 640 × 360, 8 frames.
std::string many_frames_apng(std::uint32_t width, std::uint32_t height);
std::string small_animation_apng();
