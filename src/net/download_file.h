// One file to disk: fetched into memory (mirror first, then the direct address), checked, written to
// the "part" file beside the destination and renamed over it. A failed download leaves the destination
// as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"
#include "net/http_client.h"

// The bytes written.
Result<std::uint64_t> download_file(HttpClient& client, const std::string& url,
                                    const std::filesystem::path& dest,
                                    const std::optional<std::string>& expected_hash);
// download_file with a client of its own (120 s, 15 s) and no expected hash.
Result<std::uint64_t> download_url(const std::string& url, const std::filesystem::path& dest);

// x.jar -> x.part, x.tar.gz -> x.tar.part, x -> x.part.
std::filesystem::path part_path(const std::filesystem::path& dest);
