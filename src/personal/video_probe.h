// A video measured where a demuxer's crash or stall costs nothing. GStreamer's demuxers are parsers we
// do not own: a file of nested boxes overflows their stack, one of many tracks or a broken index holds
// them for minutes. So the file goes to a child process of its own, a small program installed beside
// the launcher (velmoran-video-probe: GStreamer, the structure walk and the header readers, nothing of
// the window), limited in memory, CPU and wall time (platform/limited_child.h). The child walks the
// container's structure first (a structure nested too deep, too many tracks or a compressed header is
// refused there, video_container.h), and only then hands the file to measure_video (video_check.h).
// It answers the size it measured; one that crashes, is killed or answers nothing has measured
// nothing, and the file is refused like any file whose size does not read. Nothing of the file is
// read in the launcher itself, so the close, which kills the child, ends every check at once.
//
// The launcher finds the child's program in its own executable's folder; so does any program of the
// build (the tests, the benchmarks), which the build puts beside it. Without it nothing is measured.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "personal/video_check.h"
#include "personal/video_container.h"
#include "platform/limited_child.h"

// Real files of 45 to 50 MB are read in 10 to 20 ms; the child's start (its few libraries loaded,
// GStreamer's registry read) adds a few tens of milliseconds, and the ceiling leaves a busy machine
// many times that (bench/video_check). A demuxer stuck in a loop is ended by the
// CPU limit or the wall time, one that swells by the memory limit.
inline constexpr ChildLimits kVideoProbeLimits{
    .memory_bytes = 512ull << 20,
    .cpu = std::chrono::seconds(2),
    .wall = std::chrono::milliseconds(4000),
};

// A build with the sanitizers (the tests') starts a child in about a second of processor time, its
// executable ten times the size and every allocation watched, and its tests run side by side: its
// checks get this many times the time. The shipped build keeps the limits above.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr int kSanitizedProbeTime = 8;
#else
inline constexpr int kSanitizedProbeTime = 1;
#endif

struct VideoProbe {
    enum class End {
        Measured,     // the child answered: `head` is its verdict
        NotMeasured,  // it crashed, was killed or answered nothing
        NotRun,       // no child ran: none could be started, or the launcher is closing
    };
    End end = End::NotRun;
    VideoHead head;  // Unreadable unless measured
    LimitedChildEnd child;
};

// The limits every check takes (kVideoProbeLimits, its times kSanitizedProbeTime times, unless set).
// The launcher's test build sets them from its command line; nothing else does.
ChildLimits video_probe_limits();
void set_video_probe_limits(const ChildLimits& limits);

// Whether the child walks the structure before the demuxer reads the file; tests hand the demuxer what
// the walk would refuse.
enum class StructureWalk { First, Skipped };

// The file open at `fd` (read from the start, by its size) measured in a child: the structure walk,
// then measure_video.
VideoProbe probe_video(VideoContainer container, int fd, const ChildLimits& limits = video_probe_limits(),
                       std::function<void(pid_t)> on_limited = {}, StructureWalk walk = StructureWalk::First);

// The whole road of a video, in a child. Unreadable when the walk or the demuxer refuses it, or the
// child measured nothing.
VideoHead measure_video_apart(VideoContainer container, int fd);
VideoHead measure_video_apart(VideoContainer container, std::string_view bytes);

// How many checks on this thread gave a verdict that says nothing lasting about the file: no child ran
// (NotRun), or one was killed when its wall time was up, which a machine busy with something else can
// make it (its CPU time and memory are the file's doing). A verdict given while this count moved is
// not kept: the file is measured again when it is next asked about.
std::uint64_t video_verdicts_not_lasting_here();

// The child's program, beside this executable.
std::filesystem::path video_probe_program();

// The child's side, its whole main: `velmoran-video-probe matroska|mp4 [unwalked]`, the file on its
// standard input; writes the answer line and returns the exit code.
int run_video_probe(int argc, char** argv);
