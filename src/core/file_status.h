// Whether the metadata of a path can be read, links followed: the test for "is there something here
// we can look at" that the instance steps make before reading or replacing a file.
#pragma once

#include <filesystem>
#include <system_error>

inline bool can_examine(const std::filesystem::path& path) {
    std::error_code ec;
    (void)std::filesystem::status(path, ec);
    return !ec;
}
