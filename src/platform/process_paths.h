// Where the running launcher lives and where it may put short-lived files.
#pragma once

#include <filesystem>

#include "core/result.h"

// The full path of the running executable; the system's error text when it cannot be read.
Result<std::filesystem::path> executable_path();

// The system's temporary folder: $TMPDIR, else /tmp.
std::filesystem::path temp_folder();
