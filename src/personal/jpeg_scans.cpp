#include "personal/jpeg_scans.h"

#include <algorithm>
#include <optional>
#include <string>

namespace {

// The bytes one after another, read in large pieces: the coded data of a scan is passed over byte
// by byte.
class Reader {
public:
    explicit Reader(const PngBytes& bytes) : bytes_(bytes) {}

    // The next byte, or nothing at the end or when the bytes cannot be read.
    std::optional<unsigned char> next() {
        if (at_ == held_) {
            const std::uint64_t start = offset_ + held_;
            if (start >= bytes_.size) return std::nullopt;
            held_ = static_cast<std::size_t>(std::min<std::uint64_t>(kSize, bytes_.size - start));
            buffer_.resize(held_);
            offset_ = start;
            at_ = 0;
            if (!bytes_.read(start, std::span<char>(buffer_.data(), held_))) {
                offset_ = bytes_.size;
                held_ = 0;
                return std::nullopt;
            }
        }
        return static_cast<unsigned char>(buffer_[at_++]);
    }

    // Passes over `n` bytes; false when fewer are left.
    bool skip(std::uint64_t n) {
        const std::uint64_t left = held_ - at_;
        if (n <= left) {
            at_ += static_cast<std::size_t>(n);
            return true;
        }
        const std::uint64_t start = offset_ + held_ + (n - left);
        if (start > bytes_.size) return false;
        offset_ = start;
        held_ = at_ = 0;
        return true;
    }

private:
    static constexpr std::size_t kSize = 64 * 1024;
    const PngBytes& bytes_;
    std::string buffer_;
    std::uint64_t offset_ = 0;  // of the buffer's first byte
    std::size_t held_ = 0;
    std::size_t at_ = 0;
};

constexpr unsigned char kStartOfScan = 0xDA;
constexpr unsigned char kEndOfImage = 0xD9;

// Markers that stand alone, without a length: the restart markers and TEM.
bool stands_alone(unsigned char code) { return (code >= 0xD0 && code <= 0xD7) || code == 0x01; }

// The code of the next marker, past anything before it (the decoder passes over stray bytes and the
// fill bytes 0xFF before a code).
std::optional<unsigned char> next_marker(Reader& in) {
    for (;;) {
        auto byte = in.next();
        if (!byte) return std::nullopt;
        if (*byte != 0xFF) continue;
        do byte = in.next();
        while (byte && *byte == 0xFF);
        if (!byte) return std::nullopt;
        if (*byte != 0x00) return byte;
    }
}

// Passes over the coded data of a scan to the marker that ends it: 0xFF 0x00 is a coded 0xFF, and a
// restart marker belongs to the scan.
std::optional<unsigned char> end_of_scan(Reader& in) {
    for (;;) {
        const auto code = next_marker(in);
        if (!code || !(*code >= 0xD0 && *code <= 0xD7)) return code;
    }
}

}  // namespace

std::uint64_t count_jpeg_scans(const PngBytes& bytes) {
    Reader in(bytes);
    std::uint64_t scans = 0;
    // The start of the image first (the signature says it is there).
    if (!in.skip(2)) return 0;
    auto code = next_marker(in);
    while (code && *code != kEndOfImage) {
        if (stands_alone(*code)) {
            code = next_marker(in);
            continue;
        }
        const auto high = in.next();
        const auto low = in.next();
        if (!high || !low) break;
        const unsigned length = (unsigned{*high} << 8) | *low;
        if (length < 2 || !in.skip(length - 2)) break;
        if (*code != kStartOfScan) {
            code = next_marker(in);
            continue;
        }
        if (++scans > kMaxJpegScans) break;
        code = end_of_scan(in);
    }
    return scans;
}

std::uint64_t count_jpeg_scans(std::string_view bytes) { return count_jpeg_scans(bytes_in_memory(bytes)); }
