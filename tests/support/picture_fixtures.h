// Pictures whose headers name a given size, in the four formats the picture check reads, small to
// make whatever the size they name (PNG: tests/support/png_fixture.h); and the heads of formats the
// web view decodes that no check here reads.
#pragma once

#include <cstdint>
#include <string>

// A baseline JPEG of one 8×8 block whose frame header names width × height (at most 65535).
std::string make_jpeg(std::uint16_t width, std::uint16_t height);
// A colour picture of width × height as libjpeg writes it progressive: its own script of 10 scans.
std::string make_progressive_jpeg(std::uint16_t width, std::uint16_t height);
// The JPEG with its smallest scan (the segment and its coded data) written `times` more times
// before its end: each copy is a scan the decoder goes over the whole picture for.
std::string with_smallest_scan_repeated(const std::string& jpeg, std::size_t times);
// A GIF whose logical screen is width × height and whose one frame (a single pixel) sits at
// (left, top) with the given size.
std::string make_gif(std::uint16_t width, std::uint16_t height, std::uint16_t frame_width = 1,
                     std::uint16_t frame_height = 1, std::uint16_t left = 0, std::uint16_t top = 0);
// A lossy WebP of a 16×16 picture whose frame header names width × height (at most 16383).
std::string make_webp(std::uint16_t width, std::uint16_t height);

// A 1,080-byte BMP of width × height, 8 bits a pixel, run-length coded: its data ends at once.
std::string make_bmp_rle(std::uint32_t width, std::uint32_t height);
// An icon of one PNG picture of the given size.
std::string make_ico(std::uint32_t width, std::uint32_t height);
// A little-endian TIFF whose first directory names width × height.
std::string make_tiff(std::uint32_t width, std::uint32_t height);
// An SVG document of that size.
std::string make_svg(std::uint32_t width, std::uint32_t height);
// The opening of an AVIF file: its "ftyp" box and the image's "ispe" property of that size.
std::string make_avif_head(std::uint32_t width, std::uint32_t height);
