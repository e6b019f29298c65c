// Small file and clock helpers the download code and its callers share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

// True when an entry (file or folder) exists at the path and, with a size, has that length.
bool file_is_complete(const std::filesystem::path& path, std::optional<std::uint64_t> size);
// Milliseconds since the Unix epoch (whole seconds * 1000 + truncated milliseconds).
std::uint64_t now_ms();
