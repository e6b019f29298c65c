// What measuring a background video costs in a child process, against measuring it in the launcher's
// own process as it was done before (the same demuxer and header readers, the same file). Two files
// of 50 MB, as large as a background may be: an MP4 of H.264 at 1920 × 1080 and 60 frames a second
// (3000 frames), and a WebM of VP9 the same. Each round measures a file three ways, taking turns:
//   in-process   measure_video in this process (GStreamer loaded once, before the rounds)
//   child        measure_video_apart: the structure walk, then this program started again to measure
//   launcher     the shipped launcher's executable as the child (its start loads GTK and WebKit too)
// Files given on the command line (real recordings, say) are measured instead, each the same three ways.
// Prints, per file,
//   video_check_<file> ratio=<launcher child / in-process> target=<=<x> met|missed  <figures>
// and the ceiling's headroom over the slowest launcher child.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/figures.h"
#include "core/file_io.h"
#include "personal/media_check.h"
#include "personal/video_check.h"
#include "personal/video_probe.h"
#include "support/temp_dir.h"
#include "support/video_fixtures.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 9;
constexpr int kFrames = 3000;
constexpr std::size_t kFrameBytes = 50'000'000 / kFrames;
// A child's start and its demuxer's set-up take a few times what reading 50 MB of frame headers does.
constexpr double kTarget = 4.0;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string padded(std::string frame) {
    frame.resize(std::max(frame.size(), kFrameBytes), '\x5a');
    return frame;
}

struct Sample {
    std::string name;
    VideoContainer container;
    std::string bytes;
};

std::vector<Sample> samples() {
    const std::string sps = h264_sps({.width = 1920, .height = 1088, .profile = 100});
    std::vector<CodedFrame> h264, vp9;
    for (int i = 0; i < kFrames; ++i) {
        const bool key = i % 120 == 0;
        h264.push_back({length_prefixed({padded(h264_idr_slice())}), key});
        vp9.push_back(
            {padded(vp9_frame({.type = key ? Vp9Frame::Type::Key : Vp9Frame::Type::InterFromReference,
                               .width = 1920,
                               .height = 1080})),
             key});
    }
    return {
        {"mp4_h264", VideoContainer::Mp4,
         mux_video(Muxer::Mp4,
                   "video/x-h264,stream-format=avc,alignment=au,width=1920,height=1080,codec_data=" +
                       caps_buffer(avc_config({sps})),
                   h264)},
        {"webm_vp9", VideoContainer::Matroska,
         mux_video(Muxer::WebM, "video/x-vp9,width=1920,height=1080", vp9)},
    };
}

// The videos named on the command line, as they are.
std::vector<Sample> samples_of(int argc, char** argv) {
    std::vector<Sample> out;
    for (int i = 1; i < argc; ++i) {
        auto bytes = read_whole_file(argv[i]);
        if (!bytes) continue;
        const MediaFormat format = media_format(*bytes);
        if (format != MediaFormat::Matroska && format != MediaFormat::Mp4) continue;
        out.push_back({std::filesystem::path(argv[i]).filename().string(),
                       format == MediaFormat::Mp4 ? VideoContainer::Mp4 : VideoContainer::Matroska,
                       std::move(*bytes)});
    }
    return out;
}

VideoHead in_process(VideoContainer container, int fd, std::uint64_t size) {
    return measure_video(container, {size, [fd](std::uint64_t offset, std::span<char> out) {
                                         return read_exactly_at(fd, offset, out);
                                     }});
}

// The shipped executable as the child, by the same road as the launcher's own checks.
VideoHead launcher_child(VideoContainer container, int fd) {
    auto end = run_limited_child({.argv = {VELMORAN_LAUNCHER, "--velmoran-video-probe",
                                           container == VideoContainer::Matroska ? "matroska" : "mp4"},
                                  .input = fd,
                                  .limits = kVideoProbeLimits,
                                  .answer_limit = 64});
    if (!end || !end->answered()) return {};
    return end->answer.starts_with("fits ") ? VideoHead{VideoHead::Kind::Fits, {}} : VideoHead{};
}

}  // namespace

int main(int argc, char** argv) {
    if (auto code = run_video_probe_if_asked(argc, argv)) return *code;
    TempDir dir;
    bool all_met = true;
    for (const Sample& sample : argc > 1 ? samples_of(argc, argv) : samples()) {
        const auto path = dir / sample.name;
        write_file(path, sample.bytes);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return 1;
        // GStreamer and the demuxer's plugin loaded, the file in the page cache: the launcher's state
        // when it measures its second video.
        if (in_process(sample.container, fd, sample.bytes.size()).kind != VideoHead::Kind::Fits) {
            std::fprintf(stderr, "%s: not measured in process\n", sample.name.c_str());
            return 1;
        }
        std::vector<double> own, child, launcher;
        for (int round = 0; round < kRounds; ++round) {
            auto start = Clock::now();
            const bool a =
                in_process(sample.container, fd, sample.bytes.size()).kind == VideoHead::Kind::Fits;
            own.push_back(ms_since(start));
            start = Clock::now();
            const bool b = measure_video_apart(sample.container, fd).kind == VideoHead::Kind::Fits;
            child.push_back(ms_since(start));
            start = Clock::now();
            const bool c = launcher_child(sample.container, fd).kind == VideoHead::Kind::Fits;
            launcher.push_back(ms_since(start));
            if (!a || !b || !c) {
                std::fprintf(stderr, "%s: a round did not measure the file (%d %d %d)\n", sample.name.c_str(), a,
                             b, c);
                return 1;
            }
        }
        ::close(fd);
        const auto o = bench::spread(own), c = bench::spread(child), l = bench::spread(launcher);
        const double ceiling = static_cast<double>(kVideoProbeLimits.wall.count());
        all_met &= bench::report(
            std::string("video_check_") + sample.name, l.median / o.median, bench::Better::Lower, kTarget,
            std::to_string(sample.bytes.size() / 1'000'000) + " MB; in-process " + bench::describe(o, "ms") +
                "; child " + bench::describe(c, "ms") + "; launcher child " + bench::describe(l, "ms") +
                "; wall ceiling " + std::to_string(static_cast<int>(ceiling)) + " ms, " +
                std::to_string(static_cast<int>(ceiling / l.max)) + "x the slowest");
    }
    (void)all_met;  // a missed target is reported on its line
    return 0;
}
