// A video is measured in a child process of its own (velmoran-video-probe, beside the test program),
// and what would take a demuxer apart is refused by the child's walk before the demuxer sees it. The
// crafted files are the reproductions: nested boxes and chapters that overflowed the demuxers' stacks,
// thousands of tracks that held one for minutes, a fragmented MP4 whose movie header was renamed away
// (a loop for good), an MP4 of millions of samples, files of hundreds of thousands of tiny elements.
#include "personal/video_probe.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <tuple>

#include "core/records.h"
#include "personal/background_list.h"
#include "personal/media_check.h"
#include "personal/media_verdicts.h"
#include "personal/personal_commands.h"
#include "personal/personal_dirs.h"
#include "personal/video_container.h"
#include "support/crafted_videos.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "support/unanswering_probe.h"
#include "support/video_fixtures.h"

using namespace std::chrono_literals;

namespace {

// A file in memory to hand to probe_video, closed with the object.
struct MemoryFile {
    int fd;
    explicit MemoryFile(const std::string& bytes) : fd(::memfd_create("video", MFD_CLOEXEC)) {
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    ~MemoryFile() { ::close(fd); }
};

VideoBytes bytes_of(const std::string& bytes) {
    return {bytes.size(), [&bytes](std::uint64_t offset, std::span<char> out) {
                if (offset > bytes.size() || out.size() > bytes.size() - offset) return false;
                std::memcpy(out.data(), bytes.data() + offset, out.size());
                return true;
            }};
}

// A sanitized child stands in for the shipped launcher's: a demuxer's crash ends it by its signal
// rather than the sanitizer's report, and an allocation past its memory fails rather than ends it.
struct ChildrenAsShipped {
    std::string before;
    ChildrenAsShipped() {
        if (const char* options = std::getenv("ASAN_OPTIONS")) before = options;
        const std::string shipped = "handle_segv=0:allocator_may_return_null=1";
        ::setenv("ASAN_OPTIONS", (before.empty() ? shipped : before + ":" + shipped).c_str(), 1);
    }
    ~ChildrenAsShipped() {
        if (before.empty())
            ::unsetenv("ASAN_OPTIONS");
        else
            ::setenv("ASAN_OPTIONS", before.c_str(), 1);
    }
};

}  // namespace

TEST(VideoProbe, AVideoIsMeasuredInAChild) {
    const std::string fine = background_of("fine.webm");
    wait_for_background_measuring();  // no listing of another test measures meanwhile
    const std::uint64_t started = limited_children_started();
    MemoryFile file(fine);
    const VideoProbe probe = probe_video(VideoContainer::Matroska, file.fd);
    EXPECT_EQ(probe.end, VideoProbe::End::Measured);
    EXPECT_EQ(probe.head.kind, VideoHead::Kind::Fits);
    EXPECT_EQ(probe.head.size, (FrameSize{64, 48}));
    EXPECT_EQ(limited_children_started(), started + 1);

    const VideoProbe large = probe_video(VideoContainer::Matroska,
                                         MemoryFile(mux_video(Muxer::WebM, "video/x-vp8,width=320,height=240",
                                                              {{vp8_key_frame(16000, 16000)}}))
                                             .fd);
    EXPECT_EQ(large.end, VideoProbe::End::Measured);
    EXPECT_EQ(large.head.kind, VideoHead::Kind::TooLarge);
    EXPECT_EQ(large.head.size, (FrameSize{16000, 16000}));
}

// The demuxers given what the walk refuses, the walk skipped: the crash ends the child, not the
// launcher, and the file is not measured.
TEST(VideoProbe, ADemuxerThatCrashesEndsOnlyTheChild) {
    const ChildrenAsShipped shipped;
    const struct {
        const char* name;
        std::string bytes;
        VideoContainer container;
    } cases[] = {
        {"50,000 traks inside each other", nested_trak_mp4(50'000), VideoContainer::Mp4},
        {"60,000 chapters inside each other", nested_chapters_webm(60'000), VideoContainer::Matroska},
    };
    for (const auto& c : cases) {
        MemoryFile file(c.bytes);
        const VideoProbe probe = probe_video(c.container, file.fd, video_probe_limits(), {}, StructureWalk::Skipped);
        EXPECT_EQ(probe.end, VideoProbe::End::NotMeasured) << c.name;
        EXPECT_EQ(probe.child.signal, SIGSEGV) << c.name;
        EXPECT_EQ(probe.head.kind, VideoHead::Kind::Unreadable) << c.name;
    }
}

// A demuxer that never ends is ended: by the CPU limit when it spins, by the wall time when it waits.
// A movie header renamed away, and one more after the fragments, keep the MP4 demuxer going round the
// fragments for good, though the walk finds the file's structure in order.
TEST(VideoProbe, ADemuxerThatDoesNotEndIsKilled) {
    const std::string looping = fragmented_mp4(8, MovieHeader::LateAfterARenamedOne);
    ASSERT_TRUE(container_is_plain(VideoContainer::Mp4, bytes_of(looping)));
    MemoryFile file(looping);
    const VideoProbe spun =
        probe_video(VideoContainer::Mp4, file.fd, {.memory_bytes = 512ull << 20, .cpu = 3s, .wall = 600s});
    EXPECT_EQ(spun.end, VideoProbe::End::NotMeasured);
    EXPECT_EQ(spun.child.signal, SIGXCPU);
    EXPECT_FALSE(spun.child.over_time);

    const VideoProbe waited =
        probe_video(VideoContainer::Mp4, file.fd, {.memory_bytes = 512ull << 20, .cpu = 600s, .wall = 500ms});
    EXPECT_EQ(waited.end, VideoProbe::End::NoAnswer) << "the wall time may be a busy machine's doing";
    EXPECT_TRUE(waited.child.over_time);
    EXPECT_EQ(waited.child.signal, SIGKILL);

    // By the whole road, within the launcher's own limits: refused, by one child.
    const ChildLimits before = video_probe_limits();
    set_video_probe_limits(kVideoProbeLimits);
    wait_for_background_measuring();
    const std::uint64_t started = limited_children_started();
    const auto verdict = check_background_media(looping);
    set_video_probe_limits(before);
    ASSERT_FALSE(verdict);
    EXPECT_EQ(verdict.error(), kNotMeasuredMedia);
    EXPECT_EQ(limited_children_started(), started + 1);
}

// The window has closed: the check running then ends at once (its child killed, its verdict none
// about the file), and no later check starts a child. For good, so in a process of its own.
TEST(VideoProbeDeathTest, ClosingEndsTheRunningCheck) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            MemoryFile file(fragmented_mp4(8, MovieHeader::LateAfterARenamedOne));  // walked, then held
            std::promise<pid_t> limited;
            VideoProbe probe;
            std::thread checking([&] {
                probe = probe_video(VideoContainer::Mp4, file.fd,
                                    {.memory_bytes = 512ull << 20, .cpu = 600s, .wall = 600s},
                                    [&](pid_t pid) { limited.set_value(pid); });
            });
            const pid_t child = limited.get_future().get();
            end_limited_children();
            checking.join();
            const bool ended = probe.end == VideoProbe::End::NotRun && ::kill(child, 0) != 0;
            const std::uint64_t started = limited_children_started();
            const bool refused = !check_background_media(background_of("x.webm"));
            std::exit(ended && refused && limited_children_started() == started ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The reproductions' MP4 of two million samples in one chunk: reading them all is what takes the
// time. Within the launcher's own limits it is killed, and its demuxer's table of samples (32 bytes
// each) does not fit a child allowed less memory than it: that one answers at once that it measured
// nothing.
TEST(VideoProbe, MillionsOfSamplesAreKilledOrDoNotFit) {
    const ChildrenAsShipped shipped;
    const std::string many = many_samples_mp4(2'000'000);
    ASSERT_TRUE(container_is_plain(VideoContainer::Mp4, bytes_of(many))) << "a structure like any other";
    MemoryFile file(many);
    const VideoProbe killed = probe_video(VideoContainer::Mp4, file.fd, kVideoProbeLimits);
    EXPECT_NE(killed.end, VideoProbe::End::Measured);
    EXPECT_TRUE(killed.child.over_time || killed.child.signal == SIGXCPU || killed.child.signal == SIGKILL);

    // As much time as any check has (a sanitized child takes a second to start), less memory.
    const ChildLimits small{.memory_bytes = 48ull << 20, .cpu = video_probe_limits().cpu, .wall = 600s};
    const VideoProbe refused = probe_video(VideoContainer::Mp4, file.fd, small);
    EXPECT_EQ(refused.end, VideoProbe::End::Measured) << "answered within its CPU time";
    EXPECT_EQ(refused.head.kind, VideoHead::Kind::Unreadable);
    // The same child measures an ordinary MP4 within that memory.
    const VideoProbe fine = probe_video(VideoContainer::Mp4, MemoryFile(background_of("fine.mp4")).fd, small);
    EXPECT_EQ(fine.end, VideoProbe::End::Measured);
    EXPECT_EQ(fine.head.kind, VideoHead::Kind::Fits);
}

// What would crash or hold a demuxer is refused by the child's walk of the structure: the child
// answers that it measured nothing, where the demuxer given the same file crashes or holds on.
TEST(VideoContainer, StructuresPastTheBoundsAreRefusedBeforeTheDemuxer) {
    const ChildrenAsShipped shipped;
    const struct {
        const char* name;
        std::string bytes;
        VideoContainer container;
        bool plain;
    } cases[] = {
        {"50,000 traks inside each other", nested_trak_mp4(50'000), VideoContainer::Mp4, false},
        {"traks nested to the depth bound", nested_trak_mp4(kMaxContainerDepth - 2), VideoContainer::Mp4,
         true},
        {"one trak deeper", nested_trak_mp4(kMaxContainerDepth - 1), VideoContainer::Mp4, false},
        {"60,000 chapters inside each other", nested_chapters_webm(60'000), VideoContainer::Matroska, false},
        {"chapters nested to the depth bound", nested_chapters_webm(kMaxContainerDepth - 4),
         VideoContainer::Matroska, true},
        {"one chapter deeper", nested_chapters_webm(kMaxContainerDepth - 3), VideoContainer::Matroska, false},
        {"20,000 tracks, webm", many_tracks_webm(20'000), VideoContainer::Matroska, false},
        {"20,000 tracks, mp4", many_tracks_mp4(20'000), VideoContainer::Mp4, false},
        {"as many tracks as allowed, webm", many_tracks_webm(kMaxContainerTracks), VideoContainer::Matroska,
         true},
        {"one more, webm", many_tracks_webm(kMaxContainerTracks + 1), VideoContainer::Matroska, false},
        {"as many tracks as allowed, mp4", many_tracks_mp4(kMaxContainerTracks), VideoContainer::Mp4, true},
        {"one more, mp4", many_tracks_mp4(kMaxContainerTracks + 1), VideoContainer::Mp4, false},
        {"a fragmented mp4", fragmented_mp4(8, MovieHeader::First), VideoContainer::Mp4, true},
        {"its movie header renamed", fragmented_mp4(8, MovieHeader::RenamedAway), VideoContainer::Mp4, false},
        {"renamed, and one more after the fragments", fragmented_mp4(8, MovieHeader::LateAfterARenamedOne),
         VideoContainer::Mp4, true},
    };
    wait_for_background_measuring();  // no listing of another test measures meanwhile
    for (const auto& c : cases) {
        EXPECT_EQ(container_is_plain(c.container, bytes_of(c.bytes)), c.plain) << c.name;
        if (c.plain) continue;
        const std::uint64_t started = limited_children_started();
        const VideoProbe probe = probe_video(c.container, MemoryFile(c.bytes).fd);
        EXPECT_EQ(probe.end, VideoProbe::End::Measured) << c.name << ": the child answered";
        EXPECT_EQ(probe.head.kind, VideoHead::Kind::Unreadable) << c.name;
        const auto verdict = check_background_media(c.bytes);
        ASSERT_FALSE(verdict) << c.name;
        EXPECT_EQ(verdict.error(), kNotMeasuredMedia) << c.name;
        EXPECT_EQ(limited_children_started(), started + 2) << c.name << ": the walk ran in the children";
    }
    // Within the bounds, the same kinds of file are measured.
    for (const std::string& fits : {many_tracks_webm(kMaxContainerTracks),
                                    many_tracks_mp4(kMaxContainerTracks), fragmented_mp4(8, MovieHeader::First)})
        EXPECT_TRUE(check_background_media(fits));
}

// The walk reads a file of hundreds of thousands of tiny elements through its buffer: a read of the
// file per 64 KB, not one per element (millions of system calls did it before, seconds of the
// launcher's time).
TEST(VideoContainer, TheWalkReadsThroughABuffer) {
    std::string boxes = std::string("\0\0\0\x10" "ftypisom\0\0\2\0", 16);
    for (int i = 0; i < 500'000; ++i) boxes += std::string("\0\0\0\x08" "free", 8);
    boxes += std::string("\0\0\0\x08" "moov", 8);
    // A live recording's cluster of unknown size, 300,000 empty blocks in it.
    std::string blocks = std::string("\x1a\x45\xdf\xa3\x80" "\x18\x53\x80\x67\x01\xff\xff\xff\xff\xff\xff\xff", 17);
    blocks += std::string("\x1f\x43\xb6\x75\x01\xff\xff\xff\xff\xff\xff\xff", 12);
    for (int i = 0; i < 300'000; ++i) blocks += std::string("\xa3\x80", 2);
    for (const auto& [name, bytes, container] :
         {std::tuple{"half a million boxes", &boxes, VideoContainer::Mp4},
          std::tuple{"300,000 blocks", &blocks, VideoContainer::Matroska}}) {
        std::uint64_t reads = 0;
        const VideoBytes plain = bytes_of(*bytes);
        const VideoBytes counted{plain.size, [&](std::uint64_t offset, std::span<char> out) {
                                     ++reads;
                                     return plain.read(offset, out);
                                 }};
        EXPECT_TRUE(container_is_plain(container, read_through_buffer(counted))) << name;
        EXPECT_LE(reads, bytes->size() / kVideoReadBuffer + 4) << name;
    }
    // What the buffer hands out is the file's: every range, within the buffer, across it and past it.
    std::string file(3 * kVideoReadBuffer + 17, '\0');
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 7 + i / 251);
    const VideoBytes buffered = read_through_buffer(bytes_of(file));
    for (const auto& [offset, length] : {std::pair<std::uint64_t, std::size_t>{0, 4}, {kVideoReadBuffer - 2, 4},
                                          {5, 2 * kVideoReadBuffer}, {3, 1}, {file.size() - 3, 3}}) {
        std::string out(length, '\0');
        ASSERT_TRUE(buffered.read(offset, out)) << offset;
        EXPECT_EQ(out, file.substr(offset, length)) << offset;
    }
    std::string past(4, '\0');
    EXPECT_FALSE(buffered.read(file.size() - 3, past));
}

// The window closes while a theme export measures ten videos in place (each would keep its demuxer
// busy for good): the child running is killed, no further one starts, and the export ends without
// writing a theme whose background got no answer. For good, so in a process of its own: 0 when all of that holds.
namespace {

int close_while_an_export_measures_ten_videos() {
    TestApp t;
    AppState& state = t.start();
    set_video_probe_limits({.memory_bytes = 512ull << 20, .cpu = 600s, .wall = 600s});
    const std::string looping = fragmented_mp4(8, MovieHeader::LateAfterARenamedOne);
    std::filesystem::create_directories(backgrounds_dir(*t.app));
    for (int i = 0; i < 10; ++i) write_file(backgrounds_dir(*t.app) / ("loop" + std::to_string(i) + ".mp4"), looping);
    {
        auto store = state.store.lock();
        store->settings.userTheme = UserTheme{"Dusk", "Игрок", "b:ignored.png", "#000", "#111", "#222", "#333", "#444",
                                              "#555", "#666", "#777", "#888", "#999", "rgba(1,2,3,0.5)", "#0ff"};
        store->settings.backgroundId = "u:loop9.mp4";
    }
    t.host->save_answers = {DialogChoice::cancelled()};
    const std::uint64_t before = limited_children_started();
    std::optional<Result<Json>> reply;
    std::thread exporting([&] { reply = theme_export(t.app, state); });
    while (limited_children_started() == before) std::this_thread::sleep_for(1ms);  // a child measures
    end_limited_children();
    exporting.join();
    const bool one_child = limited_children_started() == before + 1;
    // No answer about the chosen background: the export writes no theme without it.
    const bool ended = reply && !*reply && reply->error() == kMediaNotCheckedNow;
    return one_child && ended ? 0 : 1;
}

}  // namespace

TEST(VideoProbeDeathTest, ClosingEndsAnExportMeasuringTenVideos) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(close_while_an_export_measures_ten_videos()), ::testing::ExitedWithCode(0), "");
}

// A file of tiny elements is walked no further than the element bound.
TEST(VideoContainer, TheWalkStopsAtItsElementBound) {
    std::string boxes = std::string(
        "\0\0\0\x10"
        "ftypisom\0\0\2\0",
        16);
    for (std::uint64_t i = 0; i <= kMaxContainerElements; ++i)
        boxes += std::string(
            "\0\0\0\x08"
            "free",
            8);
    std::string moov = std::string(
        "\0\0\0\x08"
        "moov",
        8);
    EXPECT_FALSE(container_is_plain(VideoContainer::Mp4, bytes_of(boxes + moov)));
    EXPECT_TRUE(container_is_plain(VideoContainer::Mp4, bytes_of(boxes.substr(0, boxes.size() - 24) + moov)));
}

// Only what the file did is held against it: a crash or the CPU limit after the child said it was
// reading. Every other end is no answer, which nothing keeps (video_verdicts_not_lasting_here moves):
// a kill from outside (SIGKILL, as the out-of-memory killer does; SIGTERM), a crash before reading, a
// program that cannot start (exit 127), an answer without its reading line, a plugin that does not
// load (exit 2). Programs that end so stand in for the child.
TEST(VideoProbe, OnlyAnEndTheFileCausedIsARefusal) {
    TempDir dir;
    const std::string before_reading = "printf s\nhead -c 1 <&3 >/dev/null\n";
    const std::string reading = before_reading + "printf 'reading\\n'\n";
    const struct {
        const char* name;
        std::string body;
        VideoProbe::End end;
    } cases[] = {
        {"killed from outside while reading", reading + "kill -KILL $$\n", VideoProbe::End::NoAnswer},
        {"terminated from outside while reading", reading + "kill -TERM $$\n", VideoProbe::End::NoAnswer},
        {"a crash before reading", before_reading + "kill -SEGV $$\n", VideoProbe::End::NoAnswer},
        {"out of its CPU time before reading", before_reading + "kill -XCPU $$\n", VideoProbe::End::NoAnswer},
        {"cannot start", "exit 127\n", VideoProbe::End::NoAnswer},
        {"an answer without its reading line", before_reading + "printf 'fits 64 48\\n'\n", VideoProbe::End::NoAnswer},
        {"an exit of its own while reading", reading + "exit 2\n", VideoProbe::End::NoAnswer},
        {"a crash while reading", reading + "kill -SEGV $$\n", VideoProbe::End::NotMeasured},
        {"an abort while reading", reading + "kill -ABRT $$\n", VideoProbe::End::NotMeasured},
        {"out of its CPU time while reading", reading + "kill -XCPU $$\n", VideoProbe::End::NotMeasured},
        {"an answer", reading + "printf 'fits 64 48\\n'\n", VideoProbe::End::Measured},
    };
    MemoryFile file(background_of("fine.webm"));
    int n = 0;
    for (const auto& c : cases) {
        const std::filesystem::path program = dir.path() / ("probe-" + std::to_string(n++));
        write_file(program, "#!/bin/sh\n" + c.body);
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        set_video_probe_program(program);
        const std::uint64_t not_lasting = video_verdicts_not_lasting_here();
        const VideoProbe probe = probe_video(VideoContainer::Matroska, file.fd);
        set_video_probe_program({});
        EXPECT_EQ(probe.end, c.end) << c.name;
        EXPECT_EQ(video_verdicts_not_lasting_here(), not_lasting + (c.end == VideoProbe::End::NoAnswer ? 1 : 0)) << c.name;
        EXPECT_EQ(probe.head.kind, c.end == VideoProbe::End::Measured ? VideoHead::Kind::Fits : VideoHead::Kind::Unreadable)
            << c.name;
    }

    // The real child, a library both demuxers' plugins need unloadable: no answer, exit 2. With one the
    // MP4 demuxer alone needs, a WebM is measured (its check loads no MP4 plugin) and an MP4 is not.
    set_video_probe_program(unanswering_probe(dir.path(), NoAnswer::PluginUnloadable));
    const VideoProbe unloadable = probe_video(VideoContainer::Matroska, file.fd);
    EXPECT_EQ(unloadable.end, VideoProbe::End::NoAnswer);
    EXPECT_EQ(unloadable.child.code, 2);
    set_video_probe_program(probe_without_mp4_plugin(dir.path()));
    const VideoProbe webm = probe_video(VideoContainer::Matroska, file.fd);
    const VideoProbe mp4 = probe_video(VideoContainer::Mp4, MemoryFile(background_of("fine.mp4")).fd);
    set_video_probe_program({});
    EXPECT_EQ(webm.end, VideoProbe::End::Measured);
    EXPECT_EQ(webm.head.kind, VideoHead::Kind::Fits);
    EXPECT_EQ(mp4.end, VideoProbe::End::NoAnswer);
    EXPECT_EQ(mp4.child.code, 2);
}

// The launcher's test build's switch (--video-check-coded-size): the child measures the coded size
// alone, so that a file the web view shows past the bounds by its pixel aspect ratio reaches the page.
TEST(VideoProbe, TheCodedSizeSwitchLeavesTheAspectRatioOut) {
    MemoryFile wide(mux_video(Muxer::WebM, "video/x-vp8,width=64,height=48,pixel-aspect-ratio=100/1",
                              {{vp8_key_frame(64, 48)}}));
    const VideoProbe displayed = probe_video(VideoContainer::Matroska, wide.fd);
    EXPECT_EQ(displayed.head.kind, VideoHead::Kind::TooLarge);
    EXPECT_EQ(displayed.head.size, (FrameSize{6400, 48}));
    set_video_probe_coded_size_only(true);
    const VideoProbe coded = probe_video(VideoContainer::Matroska, wide.fd);
    set_video_probe_coded_size_only(false);
    EXPECT_EQ(coded.head.kind, VideoHead::Kind::Fits);
    EXPECT_EQ(coded.head.size, (FrameSize{64, 48}));
}
