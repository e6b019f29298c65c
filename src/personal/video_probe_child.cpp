// The measuring child's side of the video check (video_probe.h): the whole of velmoran-video-probe,
// kept apart from the launcher's side so that the program links nothing but the measuring.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "core/file_io.h"
#include "personal/video_check.h"
#include "personal/video_container.h"
#include "personal/video_probe.h"
#include "platform/limited_child.h"

namespace {

// "fits W H", "too-large W H" or "unreadable", one line.
std::string answer_of(const VideoHead& head) {
    const std::string size = std::to_string(head.size.width) + " " + std::to_string(head.size.height);
    switch (head.kind) {
        case VideoHead::Kind::Fits:
            return "fits " + size + "\n";
        case VideoHead::Kind::TooLarge:
            return "too-large " + size + "\n";
        case VideoHead::Kind::Unreadable:
            break;
    }
    return "unreadable\n";
}

}  // namespace

int run_video_probe(int argc, char** argv) {
    // Nothing of the file is read before the parent has limited this process. _exit throughout: the
    // answer is all this process leaves behind.
    if (argc < 2 || argc > 4 || !wait_for_limits()) ::_exit(2);
    const std::string_view word = argv[1];
    if (word != "matroska" && word != "mp4") ::_exit(2);
    bool walk = true;
    VideoAspect aspect = VideoAspect::Displayed;
    for (int i = 2; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == kUnwalkedOption)
            walk = false;
        else if (option == kCodedSizeOption)
            aspect = VideoAspect::Coded;
        else
            ::_exit(2);
    }
    const VideoContainer container = word == "matroska" ? VideoContainer::Matroska : VideoContainer::Mp4;
    if (!start_measuring_plugins_only(container)) ::_exit(2);
    struct stat st {};
    if (::fstat(0, &st) != 0 || !S_ISREG(st.st_mode)) ::_exit(2);
    // From here on a crash or the CPU limit is the file's doing (video_probe.cpp).
    if (::write(1, kReadingLine.data(), kReadingLine.size()) != static_cast<ssize_t>(kReadingLine.size())) ::_exit(2);
    const VideoBytes bytes = read_through_buffer(
        {static_cast<std::uint64_t>(st.st_size),
         [](std::uint64_t offset, std::span<char> out) { return read_exactly_at(0, offset, out); }});
    const VideoHead head =
        !walk || container_is_plain(container, bytes) ? measure_video(container, bytes, aspect) : VideoHead{};
    const std::string answer = answer_of(head);
    const bool sent = ::write(1, answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
    ::_exit(sent ? 0 : 2);
}
