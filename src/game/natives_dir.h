// The native-library folder of a launch: cleared and refilled from the version's natives folder at
// every launch, and left in place after the game ends.
#pragma once

#include <filesystem>

#include "core/result.h"

// Removes whatever stands at `dir` (a link as the link only), creates it, and copies in the native
// files of `source` (".dll", ".so", ".dylib" or ".so." in the lower-cased name). Fails when the folder
// cannot be created, or when an existing source cannot be listed.
Status refill_natives_dir(const std::filesystem::path& dir, const std::filesystem::path& source);

// Whether a file name is a native library's.
bool is_native_library_name(std::string_view name);
