/*
 * Checks version_paths and runtime_java_path, which build a game folder's file locations from a
 * root folder and a version id, optionally under a platform profile. It also checks the values
 * that differ between the two profiles, and is_valid_version_id, which decides whether an id can
 * stand as a single folder name.
 */
#include "game/version_paths.h"

#include <gtest/gtest.h>

TEST(VersionPaths, LinuxJoins) {
    const std::filesystem::path g = "/home/p/game";
    VersionPaths p = version_paths(g, "1.21.1");
    EXPECT_EQ(p.game_dir, g);
    EXPECT_EQ(p.id, "1.21.1");
    // The id appears both as the folder and as the file stem, as in versions/1.21.1/1.21.1.jar.
    // The natives folder sits beside these files.
    EXPECT_EQ(p.jar, g / "versions" / "1.21.1" / "1.21.1.jar");
    EXPECT_EQ(p.json, g / "versions" / "1.21.1" / "1.21.1.json");
    EXPECT_EQ(p.natives, g / "versions" / "1.21.1" / "natives");
    EXPECT_EQ(p.legacy_assets, g / "assets" / "virtual" / "legacy");
    EXPECT_EQ(p.libraries, g / "libraries");
    EXPECT_EQ(runtime_java_path(g), g / "runtime" / "jre21" / "bin" / "java");
}

// Compares strings rather than paths, so the backslash joins must come out exactly as given, and
// java gains .exe.
TEST(VersionPaths, WindowsProfileKeepsItsForm) {
    struct Case {
        std::filesystem::path got;
        std::string expected;
    };
    const auto& win = windows_profile();
    VersionPaths p = version_paths("D:\\Games", "1.21.1", win);
    const Case cases[] = {
        {p.jar, "D:\\Games\\versions\\1.21.1\\1.21.1.jar"},
        {p.json, "D:\\Games\\versions\\1.21.1\\1.21.1.json"},
        {p.natives, "D:\\Games\\versions\\1.21.1\\natives"},
        {p.legacy_assets, "D:\\Games\\assets\\virtual\\legacy"},
        {p.libraries, "D:\\Games\\libraries"},
        {runtime_java_path("D:\\Games", win), "D:\\Games\\runtime\\jre21\\bin\\java.exe"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got.string(), c.expected);
}

TEST(VersionPaths, ProfilesDifferOnlyInTheirValues) {
    const auto& lin = linux_profile();
    const auto& win = windows_profile();
    EXPECT_EQ(lin.natives_classifier, "natives-linux");
    EXPECT_EQ(win.natives_classifier, "natives-windows");
    EXPECT_EQ(lin.windowless_java_program, "java");
    EXPECT_EQ(win.windowless_java_program, "javaw.exe");
    EXPECT_EQ(lin.class_path_separator, ':');
    EXPECT_EQ(win.class_path_separator, ';');
    EXPECT_EQ(lin.adoptium_os, "linux");
    EXPECT_EQ(win.adoptium_os, "windows");
    EXPECT_EQ(lin.runtime_archive_name, "jre21.tar.gz");
    EXPECT_EQ(win.runtime_archive_name, "jre21.zip");
}

// Refused ids are the empty one, the exact names . and .., and any id holding a slash, a
// backslash, a colon as in C:, or a NUL byte. Three dots and spaces are allowed.
TEST(VersionPaths, VersionIdsThatStayOneFolderName) {
    struct Case {
        std::string id;
        bool ok;
    };
    const Case cases[] = {
        {"1.21.1", true},
        {"neoforge-21.1.77", true},
        {"1.21 pre 1", true},
        {"", false},
        {".", false},
        {"..", false},
        {"../x", false},
        {"a/b", false},
        {"a\\b", false},
        {"C:", false},
        {std::string("a\0b", 3), false},
        {"...", true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_version_id(c.id), c.ok) << c.id;
}
