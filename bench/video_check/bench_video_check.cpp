// What measuring a background video costs in its child process (velmoran-video-probe, the program the
// launcher starts beside itself), against measuring it in the launcher's own process as it was done
// first (the same demuxer and header readers, the same file). Two files of 50 MB, as large as a
// background may be: an MP4 of H.264 at 1920 × 1080 and 60 frames a second (3000 frames), and a WebM
// of VP9 the same. Each round measures a file both ways, taking turns:
//   in-process   measure_video in this process (GStreamer loaded once, before the rounds)
//   child        measure_video_apart: the child started, its structure walk, its measuring
// Files given on the command line (real recordings, say) are measured instead, each both ways.
// Prints, per file,
//   video_check_<file> ratio=<child / in-process> target=<=4 met|missed  <figures>
// and the ceiling's headroom over the slowest child. Without files it then runs, as the page drives
// the launcher (its commands through the dispatcher, a listing again at each "backgrounds:changed"):
//   video_check_first_start_50   50 real 1080p videos (VP9, made here with GStreamer's encoder) new
//                                in the backgrounds folder: the time until a listing holds all of
//                                them against 50 children one after the other; the events sent; the
//                                launcher's own CPU time meanwhile (its children's apart); how long
//                                "store_get" took to answer meanwhile
//   video_check_workshop_list_4  "workshop_list" of four real video previews, first (each measured)
//                                and again, against four children
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatcher.h"
#include "common/figures.h"
#include "core/base64.h"
#include "core/file_io.h"
#include "personal/background_list.h"
#include "personal/media_check.h"
#include "personal/media_verdicts.h"
#include "personal/personal_dirs.h"
#include "personal/video_check.h"
#include "personal/video_probe.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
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

double cpu_seconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The median time of one child measuring this file, the child's start included.
double child_ms(VideoContainer container, const std::string& path) {
    std::vector<double> times;
    for (int round = 0; round < 5; ++round) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const auto start = Clock::now();
        (void)measure_video_apart(container, fd);
        times.push_back(ms_since(start));
        ::close(fd);
    }
    return bench::spread(times).median;
}

std::size_t user_backgrounds(const DispatchReply& reply) {
    if (reply.kind != DispatchReply::Kind::Ok) return 0;
    std::size_t count = 0;
    for (const Json& entry : Json::parse(reply.text))
        if (entry.value("id", std::string()).starts_with("u:clip")) ++count;
    return count;
}

// A first start with 50 new videos: the page lists, and lists again at each "backgrounds:changed",
// until every video is listed; "store_get" is asked every 20 ms meanwhile.
void first_start(const std::string& clip, double one_child_ms) {
    constexpr std::size_t kVideos = 50;
    TestApp t;
    t.start();
    std::filesystem::create_directories(backgrounds_dir(*t.app));
    for (std::size_t i = 0; i < kVideos; ++i)
        write_file(backgrounds_dir(*t.app) / ("clip" + std::to_string(i) + ".webm"), clip);
    const std::uint64_t children = limited_children_started();
    const double cpu_before = cpu_seconds(RUSAGE_SELF);
    const auto start = Clock::now();
    std::size_t listed = user_backgrounds(dispatch_command(t.app, "backgrounds_list", Json::object()));
    std::size_t events_seen = 0;
    std::vector<double> store_answers;
    auto last_store = Clock::now();
    while (listed < kVideos && ms_since(start) < 600'000) {
        const std::size_t events = t.host->events_named(kBackgroundsChangedEvent).size();
        for (; events_seen < events; ++events_seen)
            listed = user_backgrounds(dispatch_command(t.app, "backgrounds_list", Json::object()));
        if (ms_since(last_store) >= 20) {
            last_store = Clock::now();
            (void)dispatch_command(t.app, "store_get", Json::object());
            store_answers.push_back(ms_since(last_store));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double all_listed = ms_since(start);
    const double cpu = cpu_seconds(RUSAGE_SELF) - cpu_before;
    wait_for_background_measuring();
    const std::size_t events = t.host->events_named(kBackgroundsChangedEvent).size();
    const auto answers = bench::spread(store_answers);
    bench::report("video_check_first_start_50", all_listed / (kVideos * one_child_ms), bench::Better::Lower, 1.5,
                  std::to_string(listed) + " of " + std::to_string(kVideos) + " listed after " +
                      std::to_string(static_cast<int>(all_listed)) + " ms (one child " +
                      std::to_string(static_cast<int>(one_child_ms)) + " ms); " +
                      std::to_string(limited_children_started() - children) + " children; " +
                      std::to_string(events) + " events; launcher CPU " + std::to_string(cpu).substr(0, 5) +
                      " s; store_get " + bench::describe(answers, "ms"));
}

// "workshop_list" of four video previews (each its own bytes), first while each is measured, then again.
void workshop_list_of_previews(const std::vector<std::string>& previews, double one_child_ms) {
    TestApp t;
    t.start();
    Json works = Json::array();
    for (int i = 0; i < 4; ++i) {
        const Json theme = {{"name", "T" + std::to_string(i)}, {"author", "Player"}, {"bgId", nullptr},
                            {"bg", "#000"}, {"panel", "#111"}, {"panel2", "#222"}, {"line", "#333"},
                            {"line2", "#444"}, {"line3", "#555"}, {"chip", "#666"}, {"chipHover", "#777"},
                            {"accent", "#888"}, {"accentHover", "#999"}, {"accentSoft", "#aaa"}, {"cyan", "#0ff"}};
        works.push_back({{"id", "w-" + std::to_string(i)}, {"title", "Work " + std::to_string(i)},
                         {"author", "Player"}, {"description", ""}, {"theme", theme},
                         {"preview", make_data_url("video/webm", previews[static_cast<std::size_t>(i)])}, {"likes", 0}, {"downloads", 0},
                         {"created", 1700000000000 + i}, {"installed", false}});
    }
    write_file(t.data_dir() / "workshop.json", works.dump());
    const std::uint64_t children = limited_children_started();
    auto start = Clock::now();
    const DispatchReply first = dispatch_command(t.app, "workshop_list", Json::object());
    const double first_ms = ms_since(start);
    const std::uint64_t first_children = limited_children_started() - children;
    start = Clock::now();
    const DispatchReply again = dispatch_command(t.app, "workshop_list", Json::object());
    const double again_ms = ms_since(start);
    const std::size_t shown = first.kind == DispatchReply::Kind::Ok ? Json::parse(first.text).size() : 0;
    bench::report("video_check_workshop_list_4", first_ms / (4 * one_child_ms), bench::Better::Lower, 1.5,
                  std::to_string(shown) + " works listed; first " + std::to_string(static_cast<int>(first_ms)) +
                      " ms, " + std::to_string(first_children) + " children; again " +
                      std::to_string(static_cast<int>(again_ms)) + " ms, " +
                      std::to_string(limited_children_started() - children - first_children) +
                      " children; one child " + std::to_string(static_cast<int>(one_child_ms)) + " ms" +
                      (again.kind == DispatchReply::Kind::Ok ? "" : "; the second listing failed"));
}

}  // namespace

int main(int argc, char** argv) {
    TempDir dir;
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
        std::vector<double> own, child;
        for (int round = 0; round < kRounds; ++round) {
            auto start = Clock::now();
            const bool a =
                in_process(sample.container, fd, sample.bytes.size()).kind == VideoHead::Kind::Fits;
            own.push_back(ms_since(start));
            start = Clock::now();
            const bool b = measure_video_apart(sample.container, fd).kind == VideoHead::Kind::Fits;
            child.push_back(ms_since(start));
            if (!a || !b) {
                std::fprintf(stderr, "%s: a round did not measure the file (%d %d)\n", sample.name.c_str(), a, b);
                return 1;
            }
        }
        ::close(fd);
        const auto o = bench::spread(own), c = bench::spread(child);
        const double ceiling = static_cast<double>(kVideoProbeLimits.wall.count());
        bench::report(std::string("video_check_") + sample.name, c.median / o.median, bench::Better::Lower, kTarget,
                      std::to_string(sample.bytes.size() / 1'000'000) + " MB; in-process " +
                          bench::describe(o, "ms") + "; child " + bench::describe(c, "ms") + "; wall ceiling " +
                          std::to_string(static_cast<int>(ceiling)) + " ms, " +
                          std::to_string(static_cast<int>(ceiling / c.max)) + "x the slowest");
    }
    if (argc > 1) return 0;

    // Real videos: 1080p VP9 of a moving picture, two seconds of it; previews of 640×360.
    const std::string clip = encoded_webm("vp9enc", 1920, 1080, 60);
    std::vector<std::string> previews;
    for (int i = 0; i < 4; ++i) previews.push_back(encoded_webm("vp9enc", 640, 360, 60 + i));
    write_file(dir / "clip.webm", clip);
    write_file(dir / "preview.webm", previews[0]);
    first_start(clip, child_ms(VideoContainer::Matroska, dir / "clip.webm"));
    workshop_list_of_previews(previews, child_ms(VideoContainer::Matroska, dir / "preview.webm"));
    return 0;
}
