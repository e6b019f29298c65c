// download_all: a list of files fetched N at a time, with "game:progress" every 250 ms and one final
// event (total, total, 0) that nothing of the run follows.
//
// The N transfers run on one thread (the caller's), driven by one multi handle whose connection cache
// keeps connections alive from file to file; the files are created, written and hashed on a writer
// thread (see DiskWriter), and a reporter thread sends the progress events.
// Files already complete are skipped; tasks sharing a destination (however it is spelled) run once;
// each file is streamed to disk and checked against its size and hash, with 3 attempts 500 ms apart.
// Checked files are flushed and renamed in groups (see AtomicBatch) on a thread of their own, so a
// file stands under its name only once its bytes are on the disk; every file checked is in place when
// download_all returns.
// The first file that fails stops the run: the other transfers and pauses end at once and no new file
// is claimed, the files already checked are put in place, and download_all returns that failure's
// text, so nothing is downloaded after it returned. Closing the launcher (AppState::closing) stops a
// run the same way, with "Download stopped: the launcher is closing", and the close waits until the
// files checked are in place; a run begun after the close fetches nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/result.h"
#include "net/download_file.h"

struct DownloadTask {
    std::string url;                  // the direct address
    std::filesystem::path path;       // the destination
    std::optional<std::string> sha1;  // expected hash: 64 characters SHA-256, else SHA-1
    std::optional<std::uint64_t> size;
    std::uint64_t max_size = kMaxDownloadBytes;  // the cap of its kind (see DownloadLimits)
};

Status download_all(const AppHandle& app, const std::string& stage, std::vector<DownloadTask> tasks,
                    unsigned workers);
