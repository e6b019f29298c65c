// Whole-file reads for documents the launcher keeps (version documents, indexes); writes go through
// the crash-safe writer (core/atomic_file.h). Failures are the system's texts.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/atomic_file.h"
#include "core/result.h"

Result<std::string> read_whole_file(const std::filesystem::path& path);
