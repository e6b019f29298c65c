#include "personal/png_animation.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace {

// The largest length a chunk may have: libpng stops reading at a larger one.
constexpr std::uint32_t kMaxChunkLength = 0x7fff'ffff;

std::uint32_t big_endian(std::string_view bytes) {
    std::uint32_t value = 0;
    for (const char c : bytes.substr(0, 4)) value = (value << 8) | static_cast<unsigned char>(c);
    return value;
}

// Reads through a window of the bytes: chunk headers lie close together, and a file of many small
// chunks is read in a few large pieces rather than one call for each.
class Window {
public:
    explicit Window(const PngBytes& bytes) : bytes_(bytes) {}

    // `n` bytes at `offset` (n at most kSize), or nothing past the end or when they cannot be read.
    std::optional<std::string_view> get(std::uint64_t offset, std::size_t n) {
        if (offset > bytes_.size || n > bytes_.size - offset) return std::nullopt;
        if (offset < at_ || offset + n > at_ + held_) {
            held_ = static_cast<std::size_t>(std::min<std::uint64_t>(kSize, bytes_.size - offset));
            buffer_.resize(held_);
            at_ = offset;
            if (!bytes_.read(offset, std::span<char>(buffer_.data(), held_))) {
                held_ = 0;
                return std::nullopt;
            }
        }
        return std::string_view(buffer_.data() + (offset - at_), n);
    }

private:
    static constexpr std::size_t kSize = 64 * 1024;
    const PngBytes& bytes_;
    std::string buffer_;
    std::uint64_t at_ = 0;
    std::size_t held_ = 0;
};

bool checksum_matches(std::string_view type_and_data, std::string_view crc) {
    const auto computed = crc32_z(0, reinterpret_cast<const Bytef*>(type_and_data.data()), type_and_data.size());
    return static_cast<std::uint32_t>(computed) == big_endian(crc);
}

}  // namespace

PngAnimation read_png_animation(const PngBytes& bytes, std::uint32_t width, std::uint32_t height) {
    constexpr PngAnimation kMalformed{PngAnimation::Kind::Malformed, 0};
    // Where the walk is against the image data (IDAT): the first frame control before it makes the
    // image data the first frame; controls after it bring their frames' data in fdAT chunks.
    enum class Place { BeforeImage, InImage, AfterImage } place = Place::BeforeImage;
    bool animated = false;             // the animation control was met
    std::uint64_t announced = 0;       // its frame count
    std::uint64_t controls = 0;        // frame controls met
    std::uint64_t next_sequence = 0;   // fcTL and fdAT share one count from 0
    bool frame_after_image = false;    // the last frame control came after the image data
    bool frame_without_data = false;   // ... and no fdAT has followed it yet

    Window window(bytes);
    std::uint64_t offset = 8;  // past the signature
    for (;;) {
        const auto head = window.get(offset, 8);
        if (!head) break;
        const std::uint32_t length = big_endian(*head);
        if (length > kMaxChunkLength) break;
        const std::string_view type = head->substr(4, 4);
        const std::uint64_t data_at = offset + 8;
        if (type == "IEND") break;

        if (type == "IDAT") {
            // The image data of an animation is one run of chunks; libpng ends the picture at a later one.
            if (place == Place::AfterImage && animated) return kMalformed;
            place = Place::InImage;
        } else if (place == Place::InImage) {
            place = Place::AfterImage;
        }

        if (type == "acTL") {
            // The decoder takes an animation control only before the image data, and only the first.
            if (animated || place != Place::BeforeImage || length != 8) return kMalformed;
            const auto body = window.get(offset + 4, 4 + 8 + 4);
            if (!body) break;
            if (!checksum_matches(body->substr(0, 12), body->substr(12))) return kMalformed;
            announced = big_endian(body->substr(4));
            const std::uint32_t plays = big_endian(body->substr(8));
            if (announced == 0 || announced > kMaxChunkLength || plays > kMaxChunkLength) return kMalformed;
            animated = true;
            if (announced > kMaxPngFrames) return {PngAnimation::Kind::Animated, announced};
        } else if (type == "fcTL") {
            if (!animated || length != 26) return kMalformed;
            const auto body = window.get(offset + 4, 4 + 26 + 4);
            if (!body) break;
            if (!checksum_matches(body->substr(0, 30), body->substr(30))) return kMalformed;
            const std::string_view control = body->substr(4, 26);
            if (big_endian(control) != next_sequence++) return kMalformed;
            const std::uint64_t w = big_endian(control.substr(4));
            const std::uint64_t h = big_endian(control.substr(8));
            const std::uint64_t x = big_endian(control.substr(12));
            const std::uint64_t y = big_endian(control.substr(16));
            const auto dispose = static_cast<unsigned char>(control[24]);
            const auto blend = static_cast<unsigned char>(control[25]);
            if (w == 0 || h == 0 || x + w > width || y + h > height || dispose > 2 || blend > 1) return kMalformed;
            if (place == Place::BeforeImage) {
                // The image data is the first frame: one control, and the canvas whole.
                if (controls > 0 || x != 0 || y != 0 || w != width || h != height) return kMalformed;
                frame_after_image = false;
            } else {
                if (frame_without_data) return kMalformed;
                frame_after_image = true;
                frame_without_data = true;
            }
            if (++controls > kMaxPngFrames) return {PngAnimation::Kind::Animated, controls};
        } else if (type == "fdAT") {
            if (!animated || !frame_after_image || length < 4) return kMalformed;
            const auto sequence = window.get(data_at, 4);
            if (!sequence) break;
            if (big_endian(*sequence) != next_sequence++) return kMalformed;
            frame_without_data = false;
        }
        offset = data_at + length + 4;
    }

    if (!animated) return {};
    if (frame_without_data) return kMalformed;
    return {PngAnimation::Kind::Animated, std::max(announced, controls)};
}

PngBytes bytes_in_memory(std::string_view bytes) {
    return {bytes.size(), [bytes](std::uint64_t offset, std::span<char> out) {
                if (offset > bytes.size() || out.size() > bytes.size() - offset) return false;
                std::memcpy(out.data(), bytes.data() + offset, out.size());
                return true;
            }};
}

PngAnimation read_png_animation(std::string_view bytes, std::uint32_t width, std::uint32_t height) {
    return read_png_animation(bytes_in_memory(bytes), width, height);
}
