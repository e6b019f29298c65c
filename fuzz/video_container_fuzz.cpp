// libFuzzer target for the walk of a video's structure that decides whether a demuxer may see the
// file at all (personal/video_container.h): the whole input is walked as a Matroska file and as an
// MP4 file. However the input nests and however many elements it holds, the walk ends within its
// bounds: it never reads more than a few times its element bound, so a file of millions of tiny
// boxes or of boxes nested thousands deep costs the measuring child next to nothing.
#include <cstring>
#include <string_view>

#include "fuzz_check.h"
#include "personal/video_container.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view whole(reinterpret_cast<const char*>(data), size);
    std::uint64_t reads = 0;
    const VideoBytes bytes{size, [whole, &reads](std::uint64_t offset, std::span<char> out) {
                               ++reads;
                               if (offset > whole.size() || out.size() > whole.size() - offset) return false;
                               std::memcpy(out.data(), whole.data() + offset, out.size());
                               return true;
                           }};
    // An element or a box costs at most four reads (its ID's length, its ID, its size's length, its
    // size), one more at the end that does not read.
    for (const VideoContainer container : {VideoContainer::Matroska, VideoContainer::Mp4}) {
        reads = 0;
        const bool plain = container_is_plain(container, bytes);
        FUZZ_CHECK(reads <= 4 * (kMaxContainerElements + 1));
        // Through the measuring child's buffer the walk reads the same bytes and comes to the same end.
        FUZZ_CHECK(container_is_plain(container, read_through_buffer(bytes)) == plain);
    }
    return 0;
}
