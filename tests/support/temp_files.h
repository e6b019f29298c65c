// The crash-safe writer's temporary files under a folder, for tests that check nothing is left behind.
#pragma once

#include <filesystem>
#include <system_error>
#include <vector>

#include "core/atomic_file.h"

// Every file in the folder and below it (links are not followed) under one of the writer's temporary
// names; a missing folder holds none.
inline std::vector<std::filesystem::path> temp_files_in(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (is_temp_name(it->path().filename().string())) found.push_back(it->path());
    return found;
}
