// PlatformProfile: the values that differ between the platforms the launcher knows, in one record.
//
// The Linux profile is the one the launcher runs with; the Windows profile keeps the original values
// so that the rules written around them stay tested. Code reads the profile from App and never asks
// which platform it is on.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct PlatformProfile {
    std::string_view name;  // "linux", "windows"
    char separator = '/';   // how folder names are joined in texts handed to the page
    // When something exists at this path, the default game folder is its "game" subfolder.
    std::optional<std::filesystem::path> preferred_game_root;
    // What the Java picker's filter matches: extensions (without the dot) or whole file names.
    std::vector<std::string> java_extensions;
    std::vector<std::string> java_file_names;

    // The game's own files. Library and argument rules name the OS exactly ("linux", "windows").
    std::string_view natives_classifier;     // the classifier of native-library archives
    std::string_view java_program;           // the runtime's program below its "bin" folder
    std::string_view windowless_java_program;  // the program the game is started with
    char class_path_separator = ':';
    // The Java runtime from the Adoptium API: the release's os and architecture, and the name the
    // downloaded archive is kept under in "runtime" while it is unpacked.
    std::string_view adoptium_os;
    std::string_view adoptium_arch;
    std::string_view runtime_archive_name;
};

const PlatformProfile& linux_profile();
const PlatformProfile& windows_profile();

// The profile of the platform this build runs on.
const PlatformProfile& host_profile();

// `base` joined with `name` using the profile's separator, without doubling a separator that `base`
// already ends with.
std::filesystem::path join_in_profile(const PlatformProfile& profile, const std::filesystem::path& base,
                                      std::string_view name);
