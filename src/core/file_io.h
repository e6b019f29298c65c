// Whole-file reads and writes for documents the launcher keeps (version documents, indexes).
//
// write_file_atomic writes beside the target under a temporary name, flushes, and renames over the
// target, so a reader sees the old file or the new one, never half of either. Failures are the
// system's texts.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

Result<std::string> read_whole_file(const std::filesystem::path& path);
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes);
