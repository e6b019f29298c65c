// The fixed paths of one version inside the game folder, and the checks a version id passes before
// it becomes a folder name.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/profile.h"

struct VersionPaths {
    std::filesystem::path game_dir;
    std::string id;
    std::filesystem::path jar;            // versions/<id>/<id>.jar
    std::filesystem::path legacy_assets;  // assets/virtual/legacy
    std::filesystem::path natives;        // versions/<id>/natives
    std::filesystem::path libraries;      // libraries
    std::filesystem::path json;           // versions/<id>/<id>.json
};

// Joins without looking at the id: callers check it with is_valid_version_id first.
VersionPaths version_paths(const std::filesystem::path& game_dir, const std::string& id,
                           const PlatformProfile& profile = host_profile());

// A version id names one folder: not empty, not "." or "..", and no "/", "\", ":" or NUL.
bool is_valid_version_id(std::string_view id);

// The runtime's program: <game>/runtime/jre21/bin/<program of the profile>.
std::filesystem::path runtime_java_path(const std::filesystem::path& game_dir,
                                        const PlatformProfile& profile = host_profile());
