/*
 * Writes PNG and APNG files out of chunks that png_chunk frames with length and CRC-32; all pixel
 * data is zero, deflated by deflate_rows a row at a time. png_pieces splits a still picture into
 * head, IDAT and IEND so make_apng can put animation chunks between them, and png_padded_to grows
 * a finished file just before its IEND.
 */
#include "support/png_fixture.h"

#include <zlib.h>

#include <stdexcept>
#include <vector>

namespace {

std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// The rows deflated as one zlib stream, a row at a time, so a large picture never sits in memory raw.
std::string deflate_rows(std::uint64_t row_bytes, std::uint32_t rows) {
    z_stream z{};
    if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK) throw std::runtime_error("deflateInit");
    // Every row is the same filter byte 0 and zero pixels, so one buffer is fed again for each
    // row.
    std::vector<unsigned char> row(row_bytes + 1, 0);  // filter byte 0, then the pixels
    std::string out;
    unsigned char buffer[1 << 16];
    // Runs one pass past the last row, feeding no input with Z_FINISH to close the stream; the
    // inner loop keeps draining while deflate fills the whole output buffer.
    for (std::uint32_t i = 0; i <= rows; ++i) {
        const bool last = i == rows;
        z.next_in = row.data();
        z.avail_in = last ? 0 : static_cast<uInt>(row.size());
        do {
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(reinterpret_cast<char*>(buffer), sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
}

}  // namespace

std::string png_chunk(const std::string& type, const std::string& data) {
    const std::string body = type + data;
    const auto crc = crc32_z(0, reinterpret_cast<const Bytef*>(body.data()), body.size());
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(static_cast<std::uint32_t>(crc));
}

std::string png_frame_data(const PngFixture& p, std::uint32_t width, std::uint32_t height) {
    // Samples a pixel by colour type: 6 gives 4, 2 gives 3, 4 gives 2, any other 1. Rows round up
    // to whole bytes: 1000 pixels of 1-bit grey take (1000 + 7) / 8 = 125.
    const unsigned channels = p.color_type == 6 ? 4 : p.color_type == 2 ? 3 : p.color_type == 4 ? 2 : 1;
    const std::uint64_t row_bytes = (std::uint64_t{width} * channels * p.bit_depth + 7) / 8;
    return deflate_rows(row_bytes, height);
}

PngPieces png_pieces(const PngFixture& p) {
    std::string header = be32(p.width) + be32(p.height);
    header += static_cast<char>(p.bit_depth);
    header += static_cast<char>(p.color_type);
    header += std::string(3, '\0');  // deflate, adaptive filtering, no interlace
    return {std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header),
            png_chunk("IDAT", png_frame_data(p, p.width, p.height)), png_chunk("IEND", "")};
}

std::string make_png(const PngFixture& p) {
    const PngPieces pieces = png_pieces(p);
    return pieces.head + pieces.image + pieces.end;
}

std::string actl_chunk(std::uint32_t frames, std::uint32_t plays) { return png_chunk("acTL", be32(frames) + be32(plays)); }

std::string fctl_chunk(std::uint32_t sequence, const PngFrame& f) {
    // The delay: 1/10 s.
    std::string body = be32(sequence) + be32(f.width) + be32(f.height) + be32(f.x) + be32(f.y) +
                       std::string("\0\x01\0\x0a", 4);
    body += static_cast<char>(f.dispose);
    body += static_cast<char>(f.blend);
    return png_chunk("fcTL", body);
}

std::string fdat_chunk(std::uint32_t sequence, const std::string& data) { return png_chunk("fdAT", be32(sequence) + data); }

std::string make_apng(const PngFixture& p, std::uint32_t frames, const PngFrame& frame, std::uint32_t announced) {
    const PngPieces pieces = png_pieces(p);
    // fcTL and fdAT share one sequence counter: the first fcTL is 0, then with 3 frames come fcTL
    // 1, fdAT 2, fcTL 3, fdAT 4; the frame data is deflated once and reused for each.
    std::string out = pieces.head + actl_chunk(announced ? announced : frames) +
                      fctl_chunk(0, {.width = p.width, .height = p.height}) + pieces.image;
    const std::string data = png_frame_data(p, frame.width, frame.height);
    std::uint32_t sequence = 1;
    for (std::uint32_t i = 1; i < frames; ++i) {
        out += fctl_chunk(sequence++, frame);
        out += fdat_chunk(sequence++, data);
    }
    return out + pieces.end;
}

std::string png_padded_to(const std::string& png, std::size_t size) {
    // The last 12 bytes are IEND (length, type and CRC, no data). The pad chunk's own 12 bytes of
    // framing come off its data: a 100-byte PNG padded to 200 gives 88 + (12 + 88) + 12.
    const std::string end = png.substr(png.size() - 12);  // IEND
    const std::string body = png.substr(0, png.size() - 12);
    return body + png_chunk("vlPd", std::string(size - body.size() - end.size() - 12, 'p')) + end;
}

std::string many_frames_apng(std::uint32_t width, std::uint32_t height) {
    return make_apng({.width = width, .height = height}, 20'000);
}

std::string small_animation_apng() { return make_apng({.width = 640, .height = 360}, 8, {.width = 640, .height = 360}); }
