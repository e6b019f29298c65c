// The instance's mods folder made equal to the valid mod files of the game's mods folder.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "core/result.h"

using ModNameTest = std::function<bool(std::string_view name)>;

// Without a game mods folder nothing happens. A link standing at the instance mods folder is removed
// (never its target); when it cannot be, the mirror stops with an error rather than write into
// whatever it points at. Files are compared by name (exactly), length and SHA-256; extra entries and
// sub-folders are deleted, missing or differing files copied. Only the link removal and the creation
// of the instance mods folder fail it; every other step is passed over when it fails.
Status mirror_mods(const std::filesystem::path& game_mods, const std::filesystem::path& instance_mods,
                   const ModNameTest& valid_name);
