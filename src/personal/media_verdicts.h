// What the media check said of each background file, kept for the life of the process by the file's
// identity (device, inode, size, modification and status-change times: core/file_identity.h), as mod
// digests are: a file is measured once until it changes, and no command waits behind a video.
//
//   background_verdict(path)                      kept, or checked now on this thread and kept
//   listed_background_verdict(path, changed)      kept, or a picture checked now; a video not yet measured
//                                                 is measured on a thread of its own and `changed` is
//                                                 called once its verdict lists it (or no longer does)
//   keep_moved_verdict(measured, path, verdict)   a file the launcher measured under a temporary name of
//                                                 its own and then moved to `path`
//   keep_written_verdict(path, verdict)           a file the launcher wrote from bytes it measured
//
// A verdict of a file changed less than two seconds before it was measured is kept until the file has
// settled; a listing after that measures it once more. A verdict given while no child could run (the
// launcher closing), or by a child killed for its wall time, says nothing lasting of the file and is
// not kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/file_identity.h"
#include "core/result.h"

using BackgroundsChanged = std::function<void()>;

// check_background_media_file (media_check.h), kept.
Status background_verdict(const std::filesystem::path& path);

// What a listing goes by: the kept verdict, or a picture's checked now (its header is read here, in a
// moment); nothing for a video not measured yet, which is handed to the measuring thread (with no
// `changed`, nobody would hear of it: it is measured here).
std::optional<Status> listed_background_verdict(const std::filesystem::path& path,
                                                const BackgroundsChanged& changed);

// Keeps `verdict` for the file now at `path` when it is the one that was measured as `measured` (the
// same device, inode, size and modification time; a move gives it a new status-change time).
void keep_moved_verdict(const FileIdentity& measured, const std::filesystem::path& path,
                        const Status& verdict);

// Keeps `verdict` (check_background_media of the bytes) for the file the launcher has just written at
// `path` from those bytes.
void keep_written_verdict(const std::filesystem::path& path, const Status& verdict);

// Tests: forget every verdict; wait until the measuring thread has nothing left to do; set the clock
// the settling is judged by (nothing: the system's).
void forget_background_verdicts();
void wait_for_background_measuring();
void set_background_verdict_clock(std::function<timespec()> clock);
