// Names the launcher makes or proposes for a file: they must fit a folder entry.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The bytes of one folder entry's name on the file systems the launcher writes to.
inline constexpr std::size_t kFileNameMaxBytes = 255;

// A longer name loses the end of its stem, never part of a UTF-8 character, and keeps its ending
// (from the last ".", when that is not longer than half the limit). A name that fits stays as it is.
std::string fit_file_name(std::string name);

// The n-th name to try for a new file that must not replace one standing there: the name itself for
// 0, else "<stem>-<n + 1><ending>" ("clip.webm", "clip-2.webm", "clip-3.webm", ...), fitted like
// fit_file_name with the number kept.
std::string numbered_file_name(std::string_view name, unsigned n);
