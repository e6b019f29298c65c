// Names that come from outside (archive entries, server documents) turned into paths we may write.
//
//   safe_relative(name)   the name as a relative path, or nothing when it is unsafe: a NUL, an
//                         absolute name (a root, or a drive such as "C:"), or a ".." that climbs
//                         above the start. "/" and "\" both separate; "." is dropped; "a/../b" is "b".
//   is_inside(base, path) whether path lies in base (or is base), compared component by component,
//                         so "/g/game2" is not inside "/g/game". Give both in canonical form.
//   safe_join(base, name) base joined with safe_relative(name), or nothing.
//   make_folders_inside(root, relative, made)
//                         the folders of a relative path (from safe_relative) made below root (give it in
//                         canonical form) one name at a time, from the top down. A link met on the way
//                         is followed only when it leads to a folder inside root; one that leads out (or
//                         dangles) gives nothing, and nothing is created past it, so no folder ever
//                         appears outside root. Returns the real (canonical) folder; `made`, when given,
//                         receives each folder created, top first. Failures carry the system's text.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.h"

std::optional<std::filesystem::path> safe_relative(std::string_view name);
bool is_inside(const std::filesystem::path& base, const std::filesystem::path& path);
std::optional<std::filesystem::path> safe_join(const std::filesystem::path& base, std::string_view name);
Result<std::optional<std::filesystem::path>> make_folders_inside(const std::filesystem::path& root,
                                                                 const std::filesystem::path& relative,
                                                                 std::vector<std::filesystem::path>* made = nullptr);
