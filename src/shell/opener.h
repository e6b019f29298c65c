// Opening addresses and folders with the system's default handler, through GIO: never a command line.
#pragma once

#include <filesystem>
#include <string>

#include "core/result.h"

// Only addresses that pass the opener's rule.
Status open_with_default_handler(const std::string& url);
// Only an existing directory; it is handed over as a file:// URI.
Status open_folder_with_default_handler(const std::filesystem::path& path);
