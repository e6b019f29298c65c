#include "personal/video_probe.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "core/file_io.h"

namespace {

constexpr std::string_view kProbeMode = "--velmoran-video-probe";

std::atomic<bool> probe_mode_known{false};

std::mutex limits_mutex;
ChildLimits limits_now{.memory_bytes = kVideoProbeLimits.memory_bytes,
                       .cpu = kVideoProbeLimits.cpu * kSanitizedProbeTime,
                       .wall = kVideoProbeLimits.wall * kSanitizedProbeTime};
thread_local std::uint64_t not_lasting_here = 0;

std::string_view container_word(VideoContainer container) {
    return container == VideoContainer::Matroska ? "matroska" : "mp4";
}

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

std::optional<std::uint32_t> number(std::string_view& text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

// Anything but one of the three lines, exactly, is no answer.
std::optional<VideoHead> read_answer(std::string_view text) {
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

}  // namespace

ChildLimits video_probe_limits() {
    std::lock_guard lock(limits_mutex);
    return limits_now;
}

void set_video_probe_limits(const ChildLimits& limits) {
    std::lock_guard lock(limits_mutex);
    limits_now = limits;
}

VideoProbe probe_video(VideoContainer container, int fd, const ChildLimits& limits,
                       std::function<void(pid_t)> on_limited) {
    if (!probe_mode_known.load()) return not_run();
    // The running executable itself, whatever has become of its file since (an update replaces it).
    auto end = run_limited_child({
        .argv = {"/proc/self/exe", std::string(kProbeMode), std::string(container_word(container))},
        .input = fd,
        .limits = limits,
        .answer_limit = 64,
        .on_limited = std::move(on_limited),
    });
    if (!end || end->closing) return not_run();
    VideoProbe probe{.end = VideoProbe::End::NotMeasured, .child = *end};
    if (end->over_time && !end->answered()) ++not_lasting_here;
    if (end->answered())
        if (auto head = read_answer(end->answer)) {
            probe.end = VideoProbe::End::Measured;
            probe.head = *head;
        }
    return probe;
}

VideoHead measure_video_apart(VideoContainer container, int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
    const VideoBytes bytes{
        static_cast<std::uint64_t>(st.st_size),
        [fd](std::uint64_t offset, std::span<char> out) { return read_exactly_at(fd, offset, out); }};
    if (!container_is_plain(container, bytes)) return {};
    return probe_video(container, fd).head;
}

VideoHead measure_video_apart(VideoContainer container, std::string_view bytes) {
    const VideoBytes source{bytes.size(), [bytes](std::uint64_t offset, std::span<char> out) {
                                if (offset > bytes.size() || out.size() > bytes.size() - offset) return false;
                                std::memcpy(out.data(), bytes.data() + offset, out.size());
                                return true;
                            }};
    if (!container_is_plain(container, source)) return {};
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

std::optional<int> run_video_probe_if_asked(int argc, char** argv) {
    if (argc < 2 || argv[1] != kProbeMode) {
        probe_mode_known = true;
        return std::nullopt;
    }
    // Nothing of the file is read before the parent has limited this process. _exit throughout: this
    // process is a copy of the launcher, and nothing of the launcher's is to run at its end.
    if (argc != 3 || !wait_for_limits()) ::_exit(2);
    const std::string_view word = argv[2];
    if (word != "matroska" && word != "mp4") ::_exit(2);
    const VideoContainer container = word == "matroska" ? VideoContainer::Matroska : VideoContainer::Mp4;
    struct stat st {};
    if (::fstat(0, &st) != 0 || !S_ISREG(st.st_mode)) ::_exit(2);
    const VideoBytes bytes{
        static_cast<std::uint64_t>(st.st_size),
        [](std::uint64_t offset, std::span<char> out) { return read_exactly_at(0, offset, out); }};
    const std::string answer = answer_of(measure_video(container, bytes));
    const bool sent = ::write(1, answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
    ::_exit(sent ? 0 : 2);
}
