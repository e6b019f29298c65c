// Names that come from outside (archive entries, server documents) turned into paths we may write.
//
//   safe_relative(name)   the name as a relative path, or nothing when it is unsafe: a NUL, an
//                         absolute name (a root, or a drive such as "C:"), or a ".." that climbs
//                         above the start. "/" and "\" both separate; "." is dropped; "a/../b" is "b".
//   is_inside(base, path) whether path lies in base (or is base), compared component by component,
//                         so "/g/game2" is not inside "/g/game". Give both in canonical form.
//   safe_join(base, name) base joined with safe_relative(name), or nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

std::optional<std::filesystem::path> safe_relative(std::string_view name);
bool is_inside(const std::filesystem::path& base, const std::filesystem::path& path);
std::optional<std::filesystem::path> safe_join(const std::filesystem::path& base, std::string_view name);
