/*
 * Builds zip archives in memory for tests. compress_for_zip maps a zip method number to one of the
 * compressors below, and make_zip writes each entry's local header and body, then the central
 * directory, then the end records. Entries can override the stored body and the CRC, so the
 * directory need not match the data. With zip64 on, the 32-bit size and offset fields hold
 * 0xffffffff and point readers to an extra field and a zip64 end record.
 */
#include "support/zip_writer.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <stdexcept>

namespace {

// Little-endian, as every zip field is; only the low 16 bits of v are written.
void put16(std::string& s, uint32_t v) {
    s.push_back(static_cast<char>(v & 0xff));
    s.push_back(static_cast<char>((v >> 8) & 0xff));
}
void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xffff);
    put16(s, v >> 16);
}
void put64(std::string& s, uint64_t v) {
    put32(s, static_cast<uint32_t>(v));
    put32(s, static_cast<uint32_t>(v >> 32));
}

std::string deflate_raw(const std::string& data) {
    z_stream z{};
    // Negative window bits give raw deflate with no zlib header or checksum, which is what method
    // 8 stores.
    if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
    // Sizing the output with deflateBound lets one Z_FINISH call finish the stream; anything short
    // of Z_STREAM_END throws.
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string bzip2(const std::string& data) {
    // Room for the input plus 1% and 600 bytes. On success the call rewrites len to the compressed
    // length.
    unsigned len = static_cast<unsigned>(data.size() + data.size() / 100 + 600);
    std::string out(len, '\0');
    if (BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char*>(data.data()), static_cast<unsigned>(data.size()),
                                 9, 0, 0) != BZ_OK)
        throw std::runtime_error("bzip2");
    out.resize(len);
    return out;
}

// The zip form of LZMA: version 2 bytes, property size 2 bytes, 5 property bytes, then a raw
// LZMA1 stream, which liblzma ends with an end marker (the entry sets general-purpose bit 1).
std::string lzma_zip(const std::string& data) {
    lzma_options_lzma opts;
    lzma_lzma_preset(&opts, 6);
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opts}, {LZMA_VLI_UNKNOWN, nullptr}};
    uint32_t props_size = 0;
    lzma_properties_size(&props_size, filters);
    // Two fixed version bytes, then the property size as a little-endian 16-bit 5.
    std::string out = {'\x10', '\x02', '\x05', '\x00'};
    std::string props(props_size, '\0');
    lzma_properties_encode(filters, reinterpret_cast<uint8_t*>(props.data()));
    out += props;
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&s, filters) != LZMA_OK) throw std::runtime_error("lzma");
    // The body must fit in this one buffer, because a single LZMA_FINISH call has to reach
    // LZMA_STREAM_END.
    std::string body(data.size() + data.size() / 2 + 1024, '\0');
    s.next_in = reinterpret_cast<const uint8_t*>(data.data());
    s.avail_in = data.size();
    s.next_out = reinterpret_cast<uint8_t*>(body.data());
    s.avail_out = body.size();
    if (lzma_code(&s, LZMA_FINISH) != LZMA_STREAM_END) throw std::runtime_error("lzma");
    body.resize(s.total_out);
    lzma_end(&s);
    return out + body;
}

std::string xz(const std::string& data) {
    std::string out(lzma_stream_buffer_bound(data.size()), '\0');
    size_t pos = 0;
    // pos starts at 0 and is advanced to the number of bytes written, which then trims the buffer.
    if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(data.data()),
                                data.size(), reinterpret_cast<uint8_t*>(out.data()), &pos, out.size()) != LZMA_OK)
        throw std::runtime_error("xz");
    out.resize(pos);
    return out;
}

std::string zstd(const std::string& data) {
    std::string out(ZSTD_compressBound(data.size()), '\0');
    size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
    if (ZSTD_isError(n)) throw std::runtime_error("zstd");
    out.resize(n);
    return out;
}

}  // namespace

// 0 is stored, 8 deflate, 12 bzip2, 14 LZMA, 93 zstd and 95 xz. Any other method throws, so tests
// of other methods must give raw bytes.
std::string compress_for_zip(uint16_t method, const std::string& data) {
    switch (method) {
        case 0: return data;
        case 8: return deflate_raw(data);
        case 12: return bzip2(data);
        case 14: return lzma_zip(data);
        case 93: return zstd(data);
        case 95: return xz(data);
        default: throw std::runtime_error("no encoder for this method");
    }
}

std::string make_zip(const std::vector<ZipFixtureEntry>& entries, ZipFixtureOptions options) {
    std::string out, central;
    for (const auto& e : entries) {
        // A raw body is written as given, so the method field can claim a compression the bytes do
        // not have.
        std::string body = e.raw ? *e.raw : compress_for_zip(e.method, e.data);
        uint32_t crc = e.crc ? *e.crc
                             : static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(e.data.data()), e.data.size()));
        // LZMA entries always get bit 1, which marks the end marker that lzma_zip's stream
        // carries.
        uint16_t flags = e.flags | (e.method == 14 ? 0x2 : 0);
        // The offset of this entry's local header, which the central record repeats.
        uint64_t offset = out.size();
        std::string zip64_extra;
        if (options.zip64) {
            put16(zip64_extra, 0x0001);
            // Tag 1, holding 24 bytes: the uncompressed size, the compressed size and the header
            // offset, in that order.
            put16(zip64_extra, 24);
            put64(zip64_extra, e.data.size());
            put64(zip64_extra, body.size());
            put64(zip64_extra, offset);
        }
        auto header = [&](std::string& s, bool central_record) {
            put32(s, central_record ? 0x02014b50 : 0x04034b50);
            if (central_record) put16(s, e.made_by);
            put16(s, options.zip64 ? 45 : 20);
            put16(s, flags);
            put16(s, e.method);
            put32(s, 0x5a210000);  // a fixed DOS time and date
            put32(s, crc);
            put32(s, options.zip64 ? 0xffffffff : static_cast<uint32_t>(body.size()));
            put32(s, options.zip64 ? 0xffffffff : static_cast<uint32_t>(e.data.size()));
            put16(s, static_cast<uint32_t>(e.name.size()));
            // The local header's extra length is 0, so only the central record carries the zip64
            // field and e.extra.
            put16(s, central_record ? static_cast<uint32_t>(zip64_extra.size() + e.extra.size()) : 0);
            if (central_record) {
                put16(s, 0);   // comment
                put16(s, 0);   // disk
                put16(s, 0);   // internal attributes
                put32(s, 0);   // external attributes
                put32(s, options.zip64 ? 0xffffffff : static_cast<uint32_t>(offset));
            }
            s += e.name;
            if (central_record) s += zip64_extra + e.extra;
        };
        header(out, false);
        out += body;
        // Example: one stored entry "a" with 3 bytes takes 30+1+3 = 34 bytes of local header and
        // data, so cd_offset is 34. Its central record is 46+1 = 47 bytes, and the 22-byte end
        // record brings the file to 103 bytes.
        header(central, true);
    }
    uint64_t cd_offset = out.size();
    out += central;
    if (options.zip64) {
        uint64_t eocd64_at = out.size();
        put32(out, 0x06064b50);
        // 44 is the length of the rest of this record, counted after the signature and this 8-byte
        // size.
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, entries.size());
        put64(out, entries.size());
        put64(out, central.size());
        put64(out, cd_offset);
        // The locator gives the zip64 end record's offset and a disk count of 1.
        put32(out, 0x07064b50);
        put32(out, 0);
        put64(out, eocd64_at);
        put32(out, 1);
    }
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // 0xffff and 0xffffffff send readers to the zip64 record for the counts, the directory size
    // and its offset.
    put16(out, options.zip64 ? 0xffff : static_cast<uint32_t>(entries.size()));
    put16(out, options.zip64 ? 0xffff : static_cast<uint32_t>(entries.size()));
    put32(out, options.zip64 ? 0xffffffff : static_cast<uint32_t>(central.size()));
    put32(out, options.zip64 ? 0xffffffff : static_cast<uint32_t>(cd_offset));
    put16(out, 0);
    return out;
}
