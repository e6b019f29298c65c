// What the media check said of each background file, kept for the life of the process by the file's
// identity (device, inode, size, modification and status-change times: core/file_identity.h), as mod
// digests are: a file is measured once until it changes, and no command waits behind a video.
//
//   background_verdict(path)                      kept, or checked now on this thread and kept
//   listed_background_verdict(path, changed)      kept, or a picture checked now; a video not yet measured
//                                                 is measured on a thread of its own and `changed` is
//                                                 called once it is done (whatever its verdict)
//   background_being_measured(path, changed)      whether a listing leaves the file out only until the
//                                                 measuring thread is done with it (it goes first)
//   known_media_format(path)                      the format kept with the verdict, else the file's head
//   bytes_media_verdict(bytes)                    a preview's or a theme's picture, kept by its SHA-256
//   keep_moved_verdict(measured, path, verdict)   a file the launcher measured under a temporary name of
//                                                 its own and then moved to `path`
//   keep_written_verdict(path, verdict)           a file the launcher wrote from bytes it measured
//
// A verdict of a file changed less than two seconds before it was measured is kept until the file has
// settled; a listing after that measures it once more. A check that could not run (the launcher
// closing) or whose child was killed for its wall time (a busy machine) says nothing lasting of the
// file: it is answered with kMediaNotCheckedNow, which is no refusal, and nothing is kept. Whoever
// holds the file or the bytes keeps them as they are; they are measured again when next asked about
// (a listing waits kUnansweredRetrySeconds before it asks again).
//
// At most kMaxKeptVerdicts files and kMaxKeptByteVerdicts byte strings are remembered; past that the
// one used longest ago goes.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "core/file_identity.h"
#include "core/result.h"
#include "personal/media_check.h"

// The answer of a check that measured nothing: no verdict about the bytes. Nothing is refused,
// dropped or rewritten for it; the command that met it fails with it and changes nothing.
inline constexpr std::string_view kMediaNotCheckedNow =
    "Видео не удалось проверить сейчас (лаунчер закрывается или компьютер занят): попробуйте ещё раз";
inline bool is_not_checked_now(const std::string& error) { return error == kMediaNotCheckedNow; }

inline constexpr std::size_t kMaxKeptVerdicts = 16384;
inline constexpr std::size_t kMaxKeptByteVerdicts = 1024;
inline constexpr long kUnansweredRetrySeconds = 10;

// Who hears that the measuring thread is done with a video a listing left out. `listener` names who
// it is (the page's host): one listener hears once of each video, however many of its listings met it
// while it was measured. A call without a listener is one of its own.
struct BackgroundsChanged {
    BackgroundsChanged() = default;
    template <std::invocable F>
    BackgroundsChanged(F call) : call(std::move(call)) {}
    template <std::invocable F>
    BackgroundsChanged(const void* listener, F call) : listener(listener), call(std::move(call)) {}

    const void* listener = nullptr;
    std::function<void()> call;

    explicit operator bool() const { return static_cast<bool>(call); }
};

// check_background_media_file (media_check.h), kept; kMediaNotCheckedNow when the check said nothing
// lasting.
Status background_verdict(const std::filesystem::path& path);

// What a listing goes by: the kept verdict, or a picture's checked now (its header is read here, in a
// moment); nothing for a video not measured yet, which is handed to the measuring thread (with no
// `changed`, nobody would hear of it: it is measured here), or whose last check said nothing lasting.
// `changed` is called once the thread is done with the video: it joined the list or was refused, or
// its check said nothing lasting (it is not measured again for kUnansweredRetrySeconds). A verdict
// measured again once the file settled calls it only when the list changes.
std::optional<Status> listed_background_verdict(const std::filesystem::path& path,
                                                const BackgroundsChanged& changed);

// Whether the file is a video the measuring thread is measuring or about to, and so left out of a
// listing only until then (queued for `changed` if nobody had asked yet). It is measured next.
bool background_being_measured(const std::filesystem::path& path, const BackgroundsChanged& changed);

// The format of the file's content: kept with its verdict while the file stays as it is, else read
// from its head (media_format_of_file).
MediaFormat known_media_format(const std::filesystem::path& path);

// measured_media_format of bytes that arrive with a theme or a workshop work. A video's verdict is
// kept by the SHA-256 of its bytes, so a preview read by every workshop command is measured once; a
// picture's header is read at once. kMediaNotCheckedNow when the check said nothing lasting.
Result<MediaFormat> bytes_media_verdict(std::string_view bytes);

// Keeps `verdict` for the file now at `path` when it is the one that was measured as `measured` (the
// same device, inode, size and modification time; a move gives it a new status-change time).
void keep_moved_verdict(const FileIdentity& measured, const std::filesystem::path& path,
                        const Status& verdict);

// Keeps `verdict` (check_background_media of the bytes) for the file the launcher has just written at
// `path` from those bytes.
void keep_written_verdict(const std::filesystem::path& path, const Status& verdict);

// Tests: forget every verdict; wait until the measuring thread has nothing left to do; set the clock
// the settling is judged by (nothing: the system's); set how many file verdicts are kept (0: the
// shipped bound) and count them.
void forget_background_verdicts();
void wait_for_background_measuring();
void set_background_verdict_clock(std::function<timespec()> clock);
void set_kept_verdicts_bound(std::size_t bound);
std::size_t kept_background_verdicts();
