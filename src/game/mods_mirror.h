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
// sub-folders are deleted, missing or differing files copied. The link removal, the creation of the
// instance mods folder and a mod that cannot be copied ("<file>: <system text>") fail it; a deletion
// or a listing that fails is passed over.
Status mirror_mods(const std::filesystem::path& game_mods, const std::filesystem::path& instance_mods,
                   const ModNameTest& valid_name);
