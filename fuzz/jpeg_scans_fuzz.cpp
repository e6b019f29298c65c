// libFuzzer target for the count of a JPEG's scans (personal/jpeg_scans.h): whatever the bytes, the
// walk ends, reads only what it was given, counts no more scans than there are start-of-scan markers
// nor past the bound, and says the same of bytes in memory and of the same bytes read in pieces.
//
// Input: the JPEG from its start-of-image marker on.
#include <cstring>
#include <string_view>

#include "fuzz_check.h"
#include "personal/jpeg_scans.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view jpeg(reinterpret_cast<const char*>(data), size);
    const std::uint64_t in_memory = count_jpeg_scans(jpeg);
    const PngBytes file{jpeg.size(), [jpeg](std::uint64_t offset, std::span<char> out) {
                            FUZZ_CHECK(offset <= jpeg.size() && out.size() <= jpeg.size() - offset);
                            std::memcpy(out.data(), jpeg.data() + offset, out.size());
                            return true;
                        }};
    FUZZ_CHECK(count_jpeg_scans(file) == in_memory);

    std::uint64_t markers = 0;
    for (std::size_t at = jpeg.find("\xff\xda"); at != std::string_view::npos; at = jpeg.find("\xff\xda", at + 1))
        ++markers;
    FUZZ_CHECK(in_memory <= markers && in_memory <= kMaxJpegScans + 1);
    return 0;
}
