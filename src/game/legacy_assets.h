// The legacy asset tree: every asset object also under its own name in assets/virtual/legacy, as a
// hard link where the file system allows one and as a copy otherwise.
#pragma once

#include <filesystem>

// Failures are ignored: a missing legacy file only matters to very old versions.
//
// A target that already is the source (the same inode) or already has the source's size is left
// alone. Anything else at the target is replaced, never written through: it may be a link to another
// asset object, which a copy over it would truncate.
void place_legacy_asset(const std::filesystem::path& source, const std::filesystem::path& target);
