// PNG fixtures written with zlib: whole pictures of any size, and the pieces to break them with.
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
