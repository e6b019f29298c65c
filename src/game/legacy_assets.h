// The legacy asset tree: every asset object also under its own name in assets/virtual/legacy, as a
// hard link where the file system allows one and as a copy otherwise.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Failures are ignored: a missing legacy file only matters to very old versions. True when the
// target holds the object afterwards.
//
// A target that the game can read and that already is the source (the same inode) or already has the
// source's size is left alone. Anything else at the target is replaced, never written through: it may
// be a link to another asset object, which a copy over it would truncate.
bool place_legacy_asset(const std::filesystem::path& source, const std::filesystem::path& target);

// One name of the index and the object it stands for.
struct LegacyName {
    std::string name;    // relative, "/"-separated, already checked to stay inside the legacy folder
    std::string object;  // "hh/hash" below the objects folder
};

enum class LegacyPlacement {
    Unchanged,  // the stamp matched: nothing was placed
    Stamped,    // every name placed and the stamp written
    Placed,     // placed, but no stamp: a name could not be placed, or a legacy folder changed too
                // recently for its time to tell a later change; the next launch places again
};

// place_legacy_asset for every name, in order, unless nothing changed since the last placement that
// left a stamp. The stamp is a digest of the names, of `objects_state` (what the caller saw of the
// objects: device, inode, size and modification time of each, so that a changed, replaced or removed
// object changes it) and of the legacy folders that hold the names (a name removed or replaced there
// changes its folder's modification time). It is written only when every name is in place, as a
// record the next launch reads (write_record).
LegacyPlacement place_legacy_assets(const std::filesystem::path& objects, const std::filesystem::path& legacy,
                                    const std::vector<LegacyName>& names, std::string_view objects_state,
                                    const std::filesystem::path& stamp_file);
