// libFuzzer target for the walk of an animated PNG's chunks (personal/png_animation.h): whatever the
// bytes, the walk ends, reads only what it was given, and says the same of bytes in memory and of the
// same bytes read through a file's window.
//
// Input: two bytes of the canvas's width and two of its height (big-endian, 0 taken as 1), then the
// PNG from its signature on (the walk starts past it, as it does in a file).
#include <algorithm>
#include <cstring>
#include <string_view>

#include "fuzz_check.h"
#include "personal/png_animation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const std::uint32_t width = std::max(1, (data[0] << 8) | data[1]);
    const std::uint32_t height = std::max(1, (data[2] << 8) | data[3]);
    const std::string_view png(reinterpret_cast<const char*>(data) + 4, size - 4);

    const PngAnimation in_memory = read_png_animation(png, width, height);
    const PngBytes file{png.size(), [png](std::uint64_t offset, std::span<char> out) {
                            FUZZ_CHECK(offset <= png.size() && out.size() <= png.size() - offset);
                            std::memcpy(out.data(), png.data() + offset, out.size());
                            return true;
                        }};
    const PngAnimation from_file = read_png_animation(file, width, height);
    FUZZ_CHECK(in_memory.kind == from_file.kind && in_memory.frames == from_file.frames);

    switch (in_memory.kind) {
        case PngAnimation::Kind::Still: FUZZ_CHECK(in_memory.frames == 1); break;
        case PngAnimation::Kind::Malformed: FUZZ_CHECK(in_memory.frames == 0); break;
        case PngAnimation::Kind::Animated: FUZZ_CHECK(in_memory.frames >= 1 && in_memory.frames < (1ull << 31)); break;
    }
    return 0;
}
