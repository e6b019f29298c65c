// A video measured where a demuxer's crash or stall costs nothing. GStreamer's demuxers are parsers we
// do not own: a file of nested boxes overflows their stack, one of many tracks or a broken index holds
// them for minutes. So the launcher walks the container's structure itself first (a structure nested
// too deep, too many tracks or a compressed header is refused there, video_container.h), and only
// then hands the file to measure_video (video_check.h) in a child process of its own: the launcher's
// own executable, started again in its probe mode, limited in memory, CPU and wall time
// (platform/limited_child.h). The child answers the size it measured; one that crashes, is killed or
// answers nothing has measured nothing, and the file is refused like any file whose size does not
// read.
//
// An executable that checks videos calls run_video_probe_if_asked first thing in its main; one that
// does not (a tool, a fuzz target) measures no video at all.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "personal/video_check.h"
#include "personal/video_container.h"
#include "platform/limited_child.h"

// Real files of 45 to 50 MB are read in 10 to 20 ms; the child's start (the launcher's libraries
// loaded again, GStreamer's registry read) makes each check 0.3 to 0.6 s on a busy machine, and the
// ceiling leaves it several times that (bench/video_check). A demuxer stuck in a loop is ended by the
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

// measure_video of the file open at `fd` (read from the start, by its size), in a child. No structure
// walk here: tests hand the demuxer what the walk would refuse.
VideoProbe probe_video(VideoContainer container, int fd, const ChildLimits& limits = video_probe_limits(),
                       std::function<void(pid_t)> on_limited = {});

// The whole road of a video: the structure walk, then the child. Unreadable when either refuses.
VideoHead measure_video_apart(VideoContainer container, int fd);
VideoHead measure_video_apart(VideoContainer container, std::string_view bytes);

// How many checks on this thread gave a verdict that says nothing lasting about the file: no child ran
// (NotRun), or one was killed when its wall time was up, which a machine busy with something else can
// make it (its CPU time and memory are the file's doing). A verdict given while this count moved is
// not kept: the file is measured again when it is next asked about.
std::uint64_t video_verdicts_not_lasting_here();

// The probe mode: when the arguments ask for it, measures the video on standard input, writes the
// answer and returns the exit code; otherwise returns nothing and lets this executable start children
// in that mode.
std::optional<int> run_video_probe_if_asked(int argc, char** argv);
