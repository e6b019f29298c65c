#include "support/picture_fixtures.h"

#include <webp/encode.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>

namespace {

void put16_le(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
}

}  // namespace

std::string make_jpeg(std::uint16_t width, std::uint16_t height) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = 8;
    info.image_height = 8;
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(8, 0x80);
    for (int y = 0; y < 8; ++y) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    // SOF0: FF C0, length (2), precision (1), height (2), width (2), big-endian.
    const std::size_t sof = out.find("\xff\xc0");
    if (sof == std::string::npos) throw std::runtime_error("no frame header");
    out[sof + 5] = static_cast<char>(height >> 8);
    out[sof + 6] = static_cast<char>(height & 0xff);
    out[sof + 7] = static_cast<char>(width >> 8);
    out[sof + 8] = static_cast<char>(width & 0xff);
    return out;
}

std::string make_gif(std::uint16_t width, std::uint16_t height, std::uint16_t frame_width,
                     std::uint16_t frame_height, std::uint16_t left, std::uint16_t top) {
    std::string out = "GIF89a";
    put16_le(out, width);
    put16_le(out, height);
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
    const std::size_t size = WebPEncodeRGB(pixels.data(), 16, 16, 16 * 3, 75, &encoded);
    if (size == 0) throw std::runtime_error("WebP encoding failed");
    std::string out(reinterpret_cast<const char*>(encoded), size);
    WebPFree(encoded);
    // "RIFF" size "WEBP" "VP8 " size, then the frame tag (3), the start code (3), width and height
    // (14 bits each, little-endian, scale bits zero).
    if (out.compare(12, 4, "VP8 ") != 0) throw std::runtime_error("not a simple lossy WebP");
    out[26] = static_cast<char>(width & 0xff);
    out[27] = static_cast<char>((width >> 8) & 0x3f);
    out[28] = static_cast<char>(height & 0xff);
    out[29] = static_cast<char>((height >> 8) & 0x3f);
    return out;
}
