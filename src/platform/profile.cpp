/*
 * Describes two platforms as fixed profiles, each built once on first use, and joins a folder and
 * a name by a profile's separator; the host is always taken to be Linux.
 */
#include "platform/profile.h"

const PlatformProfile& linux_profile() {
    static const PlatformProfile profile{
        .name = "linux",
        .separator = '/',
        .preferred_game_root = std::nullopt,
        .java_extensions = {},
        .java_file_names = {"java"},
    };
    return profile;
}

const PlatformProfile& windows_profile() {
    static const PlatformProfile profile{
        .name = "windows",
        .separator = '\\',
        .preferred_game_root = std::filesystem::path("D:\\Velmoran"),
        .java_extensions = {"exe"},
        .java_file_names = {},
    };
    return profile;
}

const PlatformProfile& host_profile() { return linux_profile(); }

std::filesystem::path join_in_profile(const PlatformProfile& profile, const std::filesystem::path& base,
                                      std::string_view name) {
    if (profile.separator == '/') return base / name;
    // Windows texts are joined by hand: this build's path type only knows "/".
    std::string text = base.string();
    // A backslash is added only when the base is non-empty and has no trailing separator:
    // D:\Velmoran with java.exe gives D:\Velmoran\java.exe, and an empty base gives just the name.
    if (!text.empty() && !text.ends_with('\\') && !text.ends_with('/')) text += '\\';
    text += name;
    return text;
}
