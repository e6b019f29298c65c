/*
 * Builds the fixed file paths of one version under the game folder, with each name joined by the
 * profile's own rules, and checks whether a version id is fit to be a single folder name.
 */
#include "game/version_paths.h"

#include <initializer_list>

namespace {

// Joins the names onto base one at a time in the given order, so {"versions", id} gives
// base/versions/id under the profile's joining rules.
std::filesystem::path join(const PlatformProfile& profile, std::filesystem::path base,
                           std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) base = join_in_profile(profile, base, name);
    return base;
}

}  // namespace

VersionPaths version_paths(const std::filesystem::path& game_dir, const std::string& id,
                           const PlatformProfile& profile) {
    const std::filesystem::path version_dir = join(profile, game_dir, {"versions", id});
    return VersionPaths{
        .game_dir = game_dir,
        .id = id,
        .jar = join(profile, version_dir, {id + ".jar"}),
        .legacy_assets = join(profile, game_dir, {"assets", "virtual", "legacy"}),
        .natives = join(profile, version_dir, {"natives"}),
        .libraries = join(profile, game_dir, {"libraries"}),
        .json = join(profile, version_dir, {id + ".json"}),
    };
}

bool is_valid_version_id(std::string_view id) {
    if (id.empty() || id == "." || id == "..") return false;
    // The view is given an explicit length of 4 so that it includes the NUL. A plain "/\\:\0"
    // literal would stop at its embedded NUL and search only three characters.
    return id.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

std::filesystem::path runtime_java_path(const std::filesystem::path& game_dir, const PlatformProfile& profile) {
    return join(profile, game_dir, {"runtime", "jre21", "bin", profile.java_program});
}
