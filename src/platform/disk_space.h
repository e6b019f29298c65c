// Free disk space as the calling user sees it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

// Bytes available to an unprivileged user on the file system that holds `path`; nothing when the
// query fails (a missing path included).
std::optional<std::uint64_t> free_bytes(const std::filesystem::path& path);
