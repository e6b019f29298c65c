#include "personal/video_probe.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <charconv>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

std::mutex limits_mutex;
ChildLimits limits_now{.memory_bytes = kVideoProbeLimits.memory_bytes,
                       .cpu = kVideoProbeLimits.cpu * kSanitizedProbeTime,
                       .wall = kVideoProbeLimits.wall * kSanitizedProbeTime};
thread_local std::uint64_t not_lasting_here = 0;
std::filesystem::path program_set;  // under limits_mutex
bool coded_size_only = false;       // under limits_mutex

std::string_view container_word(VideoContainer container) {
    return container == VideoContainer::Matroska ? "matroska" : "mp4";
}

std::optional<std::uint32_t> number(std::string_view& text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

// The child's answer after its "reading" line: "fits W H", "too-large W H" or "unreadable", one line
// (video_probe_child.cpp). Anything but one of the three lines, exactly, is no answer.
std::optional<VideoHead> read_answer(std::string_view text) {
    if (!text.starts_with(kReadingLine)) return std::nullopt;
    text.remove_prefix(kReadingLine.size());
    if (text == "unreadable\n") return VideoHead{};
    VideoHead head;
    if (text.starts_with("fits ")) {
        head.kind = VideoHead::Kind::Fits;
        text.remove_prefix(5);
    } else if (text.starts_with("too-large ")) {
        head.kind = VideoHead::Kind::TooLarge;
        text.remove_prefix(10);
    } else {
        return std::nullopt;
    }
    const auto width = number(text);
    if (!width || !text.starts_with(' ')) return std::nullopt;
    text.remove_prefix(1);
    const auto height = number(text);
    if (!height || text != "\n") return std::nullopt;
    head.size = {*width, *height};
    return head;
}

VideoProbe not_run() {
    ++not_lasting_here;
    return {};
}

// Whether the child's end is the file's doing: it had started reading the file and then crashed (a
// demuxer's fault, an allocation past its memory aborting) or ran out of its CPU time. A kill from
// outside (SIGKILL: the out-of-memory killer, or ours at the wall time; SIGTERM, SIGINT…), an exit of
// its own with no answer (a plugin that did not load: 2; a library missing: 127) and anything before
// it read the file say nothing of the file.
bool ended_by_the_file(const LimitedChildEnd& end) {
    if (end.over_time || !end.signal || !std::string_view(end.answer).starts_with(kReadingLine)) return false;
    switch (*end.signal) {
        case SIGXCPU:
        case SIGSEGV:
        case SIGBUS:
        case SIGABRT:
        case SIGFPE:
        case SIGILL:
        case SIGSYS:
        case SIGTRAP:
            return true;
        default:
            return false;
    }
}

}  // namespace

ChildLimits video_probe_limits() {
    std::lock_guard lock(limits_mutex);
    return limits_now;
}

void set_video_probe_limits(const ChildLimits& limits) {
    std::lock_guard lock(limits_mutex);
    limits_now = limits;
}

std::filesystem::path video_probe_program() {
    static const std::filesystem::path program = [] {
        std::error_code error;
        const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
        return error ? std::filesystem::path() : self.parent_path() / "velmoran-video-probe";
    }();
    std::lock_guard lock(limits_mutex);
    return program_set.empty() ? program : program_set;
}

void set_video_probe_coded_size_only(bool coded_only) {
    std::lock_guard lock(limits_mutex);
    coded_size_only = coded_only;
}

void set_video_probe_program(const std::filesystem::path& program) {
    std::lock_guard lock(limits_mutex);
    program_set = program;
}

VideoProbe probe_video(VideoContainer container, int fd, const ChildLimits& limits,
                       std::function<void(pid_t)> on_limited, StructureWalk walk) {
    const std::filesystem::path program = video_probe_program();
    if (program.empty()) return not_run();
    std::vector<std::string> argv = {program.string(), std::string(container_word(container))};
    if (walk == StructureWalk::Skipped) argv.emplace_back(kUnwalkedOption);
    if (std::lock_guard lock(limits_mutex); coded_size_only) argv.emplace_back(kCodedSizeOption);
    auto end = run_limited_child({
        .argv = std::move(argv),
        .input = fd,
        .limits = limits,
        .answer_limit = 64,
        .on_limited = std::move(on_limited),
    });
    if (!end || end->closing) return not_run();
    VideoProbe probe{.end = VideoProbe::End::NoAnswer, .child = *end};
    if (end->answered()) {
        if (auto head = read_answer(end->answer)) {
            probe.end = VideoProbe::End::Measured;
            probe.head = *head;
        }
    } else if (ended_by_the_file(*end)) {
        probe.end = VideoProbe::End::NotMeasured;
    }
    if (probe.end == VideoProbe::End::NoAnswer) ++not_lasting_here;
    return probe;
}

VideoHead measure_video_apart(VideoContainer container, int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return probe_video(container, fd).head;
}

VideoHead measure_video_apart(VideoContainer container, std::string_view bytes) {
    // The child reads the bytes from a file in memory, sealed once written.
    const int fd = ::memfd_create("velmoran-video", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return not_run().head;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    VideoHead head;
    if (written == bytes.size() &&
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0)
        head = probe_video(container, fd).head;
    else
        ++not_lasting_here;
    ::close(fd);
    return head;
}

std::uint64_t video_verdicts_not_lasting_here() {
    return not_lasting_here;
}
