/*
 * Builds the two platform records once each and hands out references to them; host_profile always
 * answers with the Linux record. join_in_profile is the one place a path text is built with a
 * profile's separator rather than the path type's own.
 */
#include "core/profile.h"

const PlatformProfile& linux_profile() {
    // Made on the first call and kept for the program's life, so every caller gets a reference to
    // the same record. The Adoptium architecture is fixed when the program is built: aarch64 on
    // 64-bit ARM, x64 on anything else.
    static const PlatformProfile profile{
        .name = "linux",
        .separator = '/',
        .preferred_game_root = std::nullopt,
        .java_extensions = {},
        .java_file_names = {"java"},
        .natives_classifier = "natives-linux",
        .java_program = "java",
        .windowless_java_program = "java",  // no separate windowless program on Linux
        .class_path_separator = ':',
        .adoptium_os = "linux",
#if defined(__aarch64__)
        .adoptium_arch = "aarch64",
#else
        .adoptium_arch = "x64",
#endif
        .runtime_archive_name = "jre21.tar.gz",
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
        .natives_classifier = "natives-windows",
        .java_program = "java.exe",
        .windowless_java_program = "javaw.exe",
        .class_path_separator = ';',
        .adoptium_os = "windows",
        .adoptium_arch = "x64",
        .runtime_archive_name = "jre21.zip",
    };
    return profile;
}

// No platform test is made at run time: the Windows record is reached only by asking for it by
// name.
const PlatformProfile& host_profile() { return linux_profile(); }

std::filesystem::path join_in_profile(const PlatformProfile& profile, const std::filesystem::path& base,
                                      std::string_view name) {
    // With "/" the path type joins on its own. An empty base then gives just the name.
    if (profile.separator == '/') return base / name;
    // Windows texts are joined by hand: this build's path type only knows "/".
    std::string text = base.string();
    // A separator is added only between a non-empty base and the name, and not after "\" or "/".
    // So "D:\Velmoran" and "game" give "D:\Velmoran\game", "D:\Velmoran\" gives the same, and an
    // empty base gives "game".
    if (!text.empty() && !text.ends_with('\\') && !text.ends_with('/')) text += '\\';
    text += name;
    return text;
}
