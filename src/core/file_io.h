// Whole-file reads for documents the launcher keeps (version documents, indexes); writes go through
// the crash-safe writer (core/atomic_file.h). Failures are the system's texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/atomic_file.h"
#include "core/result.h"

Result<std::string> read_whole_file(const std::filesystem::path& path);

// Moves a file the launcher is about to replace because it cannot read it (a player's or a mod's,
// hand-edited or damaged) to "<name><suffix>"; when that name is taken, to "<name><suffix>-<ms>" with
// the time in milliseconds (and a counter if need be), so an earlier copy is never overwritten.
// Returns where it went; a failure is the system's text and the file stays where it was.
Result<std::filesystem::path> keep_aside(const std::filesystem::path& file, std::string_view suffix);
// At most limit + 1 bytes: a longer file (or an endless one, a device or a pipe) gives exactly
// limit + 1, so the caller tells it is too long without reading it all.
Result<std::string> read_file_up_to(const std::filesystem::path& path, std::uint64_t limit);
