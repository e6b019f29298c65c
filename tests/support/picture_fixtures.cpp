/*
 * Builds image files in memory whose headers name a chosen size while the coded data stays tiny.
 * JPEG and WebP pictures are encoded small with libjpeg and libwebp and then have their size
 * fields patched; GIF, BMP, ICO, TIFF, SVG and AVIF heads are written byte by byte with the
 * little- and big-endian helpers. Each function returns the bytes as a string and touches no file.
 */
#include "support/picture_fixtures.h"

#include <webp/encode.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>

#include "support/png_fixture.h"

namespace {

void put16_le(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
}

void put32_le(std::string& out, std::uint32_t v) {
    put16_le(out, static_cast<std::uint16_t>(v & 0xffff));
    put16_le(out, static_cast<std::uint16_t>(v >> 16));
}

void put32_be(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}

// An ISO base media box: size, type, body.
std::string box(const std::string& type, const std::string& body) {
    std::string out;
    // The size counts the 8-byte head of size and type, so a 12-byte body gives 20.
    put32_be(out, static_cast<std::uint32_t>(8 + body.size()));
    return out + type + body;
}

// A picture as libjpeg writes it: grey (one component) or colour, baseline or with its own
// progressive script; row(y, out) fills each row of width × components samples.
template <class Row>
std::string encode_jpeg(unsigned width, unsigned height, bool colour, bool progressive, Row row) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output buffer and sets size when it finishes; the buffer is released
    // with free once copied.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = colour ? 3 : 1;
    info.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> samples(std::size_t{width} * static_cast<unsigned>(info.input_components));
    for (unsigned y = 0; y < height; ++y) {
        row(y, samples);
        JSAMPROW rows[1] = {samples.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return out;
}

}  // namespace

std::string make_jpeg(std::uint16_t width, std::uint16_t height) {
    // Encodes a real 8×8 grey block and then rewrites only the frame header's size, so the file
    // stays small whatever size it names.
    std::string out = encode_jpeg(8, 8, false, false, [](unsigned, std::vector<unsigned char>& row) {
        std::fill(row.begin(), row.end(), 0x80);
    });
    // SOF0: FF C0, length (2), precision (1), height (2), width (2), big-endian.
    const std::size_t sof = out.find("\xff\xc0");
    if (sof == std::string::npos) throw std::runtime_error("no frame header");
    // Height at sof+5 and width at sof+7, high byte first: a width of 300 (0x012C) becomes 0x01,
    // 0x2C.
    out[sof + 5] = static_cast<char>(height >> 8);
    out[sof + 6] = static_cast<char>(height & 0xff);
    out[sof + 7] = static_cast<char>(width >> 8);
    out[sof + 8] = static_cast<char>(width & 0xff);
    return out;
}

std::string make_progressive_jpeg(std::uint16_t width, std::uint16_t height) {
    return encode_jpeg(width, height, true, true, [&](unsigned y, std::vector<unsigned char>& row) {
        for (unsigned x = 0; x < width; ++x) {
            // Red rises along x, green along y, and blue is x XOR y, so neighbouring blocks
            // differ.
            row[x * 3] = static_cast<unsigned char>(x * 255 / width);
            row[x * 3 + 1] = static_cast<unsigned char>(y * 255 / height);
            row[x * 3 + 2] = static_cast<unsigned char>((x ^ y) & 0xff);
        }
    });
}

std::string with_smallest_scan_repeated(const std::string& jpeg, std::size_t times) {
    // A scan runs from its marker to the next marker that is no restart and no coded 0xFF.
    std::string smallest;
    for (std::size_t at = jpeg.find("\xff\xda"); at != std::string::npos; at = jpeg.find("\xff\xda", at + 2)) {
        std::size_t end = at + 2;
        // Stops at an 0xFF followed by a byte that is neither 0x00 (a stuffed data byte) nor 0xD0
        // to 0xD7 (a restart marker); masking with 0xF8 maps every restart to 0xD0.
        while (end + 1 < jpeg.size() &&
               !(jpeg[end] == '\xff' && jpeg[end + 1] != '\0' && (static_cast<unsigned char>(jpeg[end + 1]) & 0xf8) != 0xd0))
            ++end;
        if (smallest.empty() || end - at < smallest.size()) smallest = jpeg.substr(at, end - at);
    }
    // Needs at least one scan and a closing EOI (FF D9); the copies go where that EOI was, and it
    // is put back after them.
    if (smallest.empty() || jpeg.size() < 2 || jpeg.compare(jpeg.size() - 2, 2, "\xff\xd9") != 0)
        throw std::runtime_error("no scan or no end");
    std::string out = jpeg.substr(0, jpeg.size() - 2);
    out.reserve(out.size() + smallest.size() * times + 2);
    for (std::size_t i = 0; i < times; ++i) out += smallest;
    return out + "\xff\xd9";
}

std::string make_gif(std::uint16_t width, std::uint16_t height, std::uint16_t frame_width,
                     std::uint16_t frame_height, std::uint16_t left, std::uint16_t top) {
    std::string out = "GIF89a";
    put16_le(out, width);
    put16_le(out, height);
    // The packed byte sets the global table flag with size field 0, meaning two colours;
    // background index and aspect are 0. The two entries follow, black then white.
    out += std::string("\x80\x00\x00", 3);  // a global table of two colours
    out += std::string("\x00\x00\x00\xff\xff\xff", 6);
    out += ',';
    put16_le(out, left);
    put16_le(out, top);
    put16_le(out, frame_width);
    put16_le(out, frame_height);
    out += '\0';
    out += std::string("\x02\x02\x44\x01\x00", 5);  // LZW: minimum code size 2, one block, end
    out += ';';
    return out;
}

std::string make_webp(std::uint16_t width, std::uint16_t height) {
    std::vector<std::uint8_t> pixels(16 * 16 * 3, 0x40);
    std::uint8_t* encoded = nullptr;
    // Encodes a flat 16×16 picture at quality 75; libwebp owns the result, which is freed with
    // WebPFree after copying.
    const std::size_t size = WebPEncodeRGB(pixels.data(), 16, 16, 16 * 3, 75, &encoded);
    if (size == 0) throw std::runtime_error("WebP encoding failed");
    std::string out(reinterpret_cast<const char*>(encoded), size);
    WebPFree(encoded);
    // "RIFF" size "WEBP" "VP8 " size, then the frame tag (3), the start code (3), width and height
    // (14 bits each, little-endian, scale bits zero).
    if (out.compare(12, 4, "VP8 ") != 0) throw std::runtime_error("not a simple lossy WebP");
    // Offset 26 lies past the 12-byte RIFF head, the 8-byte chunk head, the frame tag and the
    // start code. The two top bits of each high byte are the scale and are cleared: 1000 (0x03E8)
    // is written E8 03, and a size above 16383 loses its upper bits.
    out[26] = static_cast<char>(width & 0xff);
    out[27] = static_cast<char>((width >> 8) & 0x3f);
    out[28] = static_cast<char>(height & 0xff);
    out[29] = static_cast<char>((height >> 8) & 0x3f);
    return out;
}

std::string make_bmp_rle(std::uint32_t width, std::uint32_t height) {
    constexpr std::uint32_t kPalette = 256 * 4;
    // Pixels start after the 14-byte file header, the 40-byte info header and 256 palette entries
    // of 4 bytes: 54 + 1024 = 1078, and two data bytes make the file 1080.
    constexpr std::uint32_t kData = 54 + kPalette;
    std::string out = "BM";
    put32_le(out, kData + 2);  // file size
    put32_le(out, 0);
    put32_le(out, kData);  // where the pixels start
    put32_le(out, 40);     // BITMAPINFOHEADER
    put32_le(out, width);
    put32_le(out, height);
    put16_le(out, 1);    // planes
    put16_le(out, 8);    // bits a pixel
    put32_le(out, 1);    // BI_RLE8
    put32_le(out, 2);    // data size
    put32_le(out, 2835);
    put32_le(out, 2835);
    put32_le(out, 256);  // colours used
    put32_le(out, 0);
    out += std::string(kPalette, '\0');
    // The RLE8 escape 0, 1 ends the bitmap before any pixel is drawn.
    out += std::string("\x00\x01", 2);  // end of bitmap
    return out;
}

std::string make_ico(std::uint32_t width, std::uint32_t height) {
    const std::string png = make_png({.width = width, .height = height, .color_type = 0, .bit_depth = 1});
    std::string out("\0\0\1\0\1\0", 6);  // reserved, type 1 (icon), one image
    // Width and height bytes of 0 mean 256 or more, so the entry names no exact size; the PNG's
    // header carries it.
    out += std::string("\0\0\0\0", 4);  // 256 × 256 or more, no palette
    put16_le(out, 1);
    put16_le(out, 32);
    put32_le(out, static_cast<std::uint32_t>(png.size()));
    // The image starts at 22: the 6-byte directory plus one 16-byte entry.
    put32_le(out, 22);
    return out + png;
}

std::string make_tiff(std::uint32_t width, std::uint32_t height) {
    std::string out("II*\0", 4);
    put32_le(out, 8);  // the first directory
    put16_le(out, 2);
    // Two 12-byte entries, tags 256 (image width) and 257 (image length), each one LONG held in
    // the entry itself.
    for (const auto& [tag, value] : {std::pair{256, width}, std::pair{257, height}}) {
        put16_le(out, static_cast<std::uint16_t>(tag));
        put16_le(out, 4);  // LONG
        put32_le(out, 1);
        put32_le(out, value);
    }
    put32_le(out, 0);
    return out;
}

std::string make_svg(std::uint32_t width, std::uint32_t height) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(height) + "\"><rect width=\"100%\" height=\"100%\" fill=\"red\"/></svg>";
}

std::string make_avif_head(std::uint32_t width, std::uint32_t height) {
    std::string ispe(4, '\0');  // version and flags
    put32_be(ispe, width);
    put32_be(ispe, height);
    // meta and ispe are full boxes, so each body opens with 4 zero bytes of version and flags.
    const std::string meta = box("meta", std::string(4, '\0') + box("iprp", box("ipco", box("ispe", ispe))));
    // The ftyp body: major brand avif, minor version 0, then the compatible brands mif1 and miaf.
    return box("ftyp", std::string("avif\0\0\0\0mif1miaf", 16)) + meta;
}
