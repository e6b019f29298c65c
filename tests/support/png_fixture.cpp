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
    std::vector<unsigned char> row(row_bytes + 1, 0);  // filter byte 0, then the pixels
    std::string out;
    unsigned char buffer[1 << 16];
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

std::string make_png(const PngFixture& p) {
    const unsigned channels = p.color_type == 6 ? 4 : p.color_type == 2 ? 3 : p.color_type == 4 ? 2 : 1;
    const std::uint64_t row_bytes = (std::uint64_t{p.width} * channels * p.bit_depth + 7) / 8;
    std::string header = be32(p.width) + be32(p.height);
    header += static_cast<char>(p.bit_depth);
    header += static_cast<char>(p.color_type);
    header += std::string(3, '\0');  // deflate, adaptive filtering, no interlace
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) +
           png_chunk("IDAT", deflate_rows(row_bytes, p.height)) + png_chunk("IEND", "");
}

std::string png_padded_to(const std::string& png, std::size_t size) {
    const std::string end = png.substr(png.size() - 12);  // IEND
    const std::string body = png.substr(0, png.size() - 12);
    return body + png_chunk("vlPd", std::string(size - body.size() - end.size() - 12, 'p')) + end;
}
