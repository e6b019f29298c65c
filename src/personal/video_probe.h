// A video measured where a demuxer's crash or stall costs nothing. GStreamer's demuxers are parsers we
// do not own: a file of nested boxes overflows their stack, one of many tracks or a broken index holds
// them for minutes. So the file goes to a child process of its own, a small program installed beside
// the launcher (velmoran-video-probe: GStreamer, the structure walk and the header readers, nothing of
// the window), limited in memory, CPU and wall time (platform/limited_child.h). The child walks the
// container's structure first (a structure nested too deep, too many tracks or a compressed header is
// refused there, video_container.h), and only then hands the file to measure_video (video_check.h).
// It answers the size it measured. Only what the file did counts against it: a child that says it has
// started reading the file and then crashes or runs out of its CPU time has measured nothing, and the
// file is refused like any file whose size does not read. Any other end (killed from outside, as the
// out-of-memory killer does, a program that cannot start, a plugin that does not load, the wall time
// up) says nothing of the file. Nothing of the file is read in the launcher itself, so the close,
// which kills the child, ends every check at once.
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
        NotMeasured,  // the file ended it while it was read: a crash, or its CPU time up
        NoAnswer,     // it ended otherwise, or answered nothing we read: nothing about the file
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

// The child's options after its container's word.
inline constexpr std::string_view kUnwalkedOption = "unwalked";
inline constexpr std::string_view kCodedSizeOption = "coded-size";
// The line the child writes once it has its plugins, before it reads anything of the file: a crash or
// the CPU limit after it is the file's doing, one before it is not.
inline constexpr std::string_view kReadingLine = "reading\n";

// The launcher's test build only (--video-check-coded-size): every check measures the coded sizes
// alone (VideoAspect::Coded), so that a file the web view shows past the bounds by its pixel aspect
// ratio reaches the page, whose own guard must stop it.
void set_video_probe_coded_size_only(bool coded_only);

// The file open at `fd` (read from the start, by its size) measured in a child: the structure walk,
// then measure_video.
VideoProbe probe_video(VideoContainer container, int fd, const ChildLimits& limits = video_probe_limits(),
                       std::function<void(pid_t)> on_limited = {}, StructureWalk walk = StructureWalk::First);

// The whole road of a video, in a child. Unreadable when the walk or the demuxer refuses it, or the
// child measured nothing.
VideoHead measure_video_apart(VideoContainer container, int fd);
VideoHead measure_video_apart(VideoContainer container, std::string_view bytes);

// How many checks on this thread gave a verdict that says nothing lasting about the file: no child ran
// (NotRun), or one ended with no answer (NoAnswer: killed for its wall time, which a machine busy with
// something else can make it, or from outside, or it could not start or load its plugins). A verdict
// given while this count moved is not kept: the file is measured again when it is next asked about.
std::uint64_t video_verdicts_not_lasting_here();

// The child's program, beside this executable.
std::filesystem::path video_probe_program();
// Tests: run this program as the child instead (empty: the one beside this executable).
void set_video_probe_program(const std::filesystem::path& program);

// The child's side, its whole main: `velmoran-video-probe matroska|mp4 [unwalked] [coded-size]`, the file on its
// standard input. Once it has loaded what it runs it writes "reading" on a line of its own, and then
// reads the file; then it writes the answer line and ends with code 0. Any other end is no answer.
int run_video_probe(int argc, char** argv);
