// velmoran-test-videos <folder>: writes the videos the real-window video test plays
// (video_decoder_test.mjs), crafted from real encoder output, and prints one line for each, as the
// launcher's check measures it in its child: "<name> fits|too-large|unreadable <width> <height>".
//   plain.webm               a 64×64 VP9 clip, 90 frames at 25 a second, as the encoder made it
//   second-frame-1.webm      the same, its first block a key frame, 16 zero bytes and a 7680×4320 key frame
//   second-frame-60.webm     the same in block 60 of 90 (a key frame of its own)
//   aspect-100.webm          the plain clip at a pixel aspect ratio of 100/1: shown at 6400×64
//   aspect-5-4.webm          the plain clip at 5/4: shown at 80×64
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "personal/video_probe.h"
#include "support/temp_dir.h"
#include "support/video_fixtures.h"

namespace {

const char* kind_word(VideoHead::Kind kind) {
    switch (kind) {
        case VideoHead::Kind::Fits: return "fits";
        case VideoHead::Kind::TooLarge: return "too-large";
        case VideoHead::Kind::Unreadable: break;
    }
    return "unreadable";
}

std::vector<std::string> vp9_frames(std::uint32_t width, std::uint32_t height, int frames) {
    return encoded_frames("videotestsrc pattern=ball num-buffers=" + std::to_string(frames) +
                          " ! video/x-raw,format=I420,width=" + std::to_string(width) + ",height=" +
                          std::to_string(height) + ",framerate=25/1 ! vp9enc deadline=1 cpu-used=8 lag-in-frames=0");
}

std::string webm(const std::vector<CodedFrame>& frames, const std::string& aspect = "") {
    return mux_video(Muxer::WebM,
                     "video/x-vp9,width=64,height=64,framerate=25/1" + (aspect.empty() ? "" : ",pixel-aspect-ratio=" + aspect),
                     frames);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: velmoran-test-videos <folder>\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const std::vector<std::string> small = vp9_frames(64, 64, 90);
    const std::string key = vp9_frames(64, 64, 1)[0];
    const std::string behind = std::string(16, '\0') + vp9_frames(7680, 4320, 1)[0];
    std::vector<CodedFrame> plain;
    for (const std::string& frame : small) plain.push_back({frame, (static_cast<unsigned char>(frame[0]) & 4u) == 0});
    std::vector<CodedFrame> first = plain;
    first[0].bytes += behind;
    std::vector<CodedFrame> sixtieth = plain;
    sixtieth[59] = {key + behind, true};

    const std::pair<const char*, std::string> files[] = {
        {"plain.webm", webm(plain)},
        {"second-frame-1.webm", webm(first)},
        {"second-frame-60.webm", webm(sixtieth)},
        {"aspect-100.webm", webm(plain, "100/1")},
        {"aspect-5-4.webm", webm(plain, "5/4")},
    };
    for (const auto& [name, bytes] : files) {
        write_file(folder / name, bytes);
        const VideoHead head = measure_video_apart(VideoContainer::Matroska, bytes);
        std::printf("%s %s %u %u\n", name, kind_word(head.kind), head.size.width, head.size.height);
    }
    return 0;
}
