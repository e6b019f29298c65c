// download_all: a list of files fetched by N workers, each keeping its connection alive, with
// "game:progress" every 250 ms and one final event (total, total, 0) that nothing of the run follows.
//
// Files already complete are skipped; tasks sharing a destination run once; each file gets 3 attempts
// 500 ms apart. The first file that fails returns its text at once: the workers then finish the file
// they hold, claim no new one, and end on their own (they own the run's state).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/result.h"

struct DownloadTask {
    std::string url;                  // the direct address
    std::filesystem::path path;       // the destination
    std::optional<std::string> sha1;  // expected hash: 64 characters SHA-256, else SHA-1
    std::optional<std::uint64_t> size;
};

Status download_all(const AppHandle& app, const std::string& stage, std::vector<DownloadTask> tasks,
                    unsigned workers);
