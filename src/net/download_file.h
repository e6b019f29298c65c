// One file to disk: streamed into the "part" file beside the destination (mirror first, then the
// direct address), hashed and checked as it arrives, flushed and renamed over the destination. A
// failed download leaves the destination as it was and no part file behind.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/atomic_file.h"
#include "core/result.h"
#include "net/http_client.h"

struct DownloadLimits {
    // The expected length: a body of another length fails, and one that grows past it is cut off at
    // once. It also sets the transfer's ceiling (see ClientOptions).
    std::optional<std::uint64_t> size;
    // With no expected length, the most the body may hold: a longer one is cut off at once and fails.
    std::optional<std::uint64_t> max_size;
    // Set by the owner of a run that has stopped: the transfer ends and nothing is renamed.
    const std::atomic<bool>* cancel = nullptr;
};

// The bytes written. With `into`, the checked file joins that batch instead of being committed: it
// stands under its name once the batch is committed. Failures read "Download failed for <address>: <cause>"; a cause on our side of
// the wire names the file ("cannot write <destination>: No space left on device").
Result<std::uint64_t> download_file(HttpClient& client, const std::string& url,
                                    const std::filesystem::path& dest,
                                    const std::optional<std::string>& expected_hash, const DownloadLimits& limits = {},
                                    AtomicBatch* into = nullptr);
// download_file with a client of its own (120 s, 15 s) and no expected hash.
Result<std::uint64_t> download_url(const std::string& url, const std::filesystem::path& dest);

// The part file of a destination: the whole file name with ".part" added ("x.jar" -> "x.jar.part"),
// so two destinations never share one.
inline constexpr std::string_view kPartSuffix = ".part";
std::filesystem::path part_path(const std::filesystem::path& dest);
