/*
 * Checks helpers that keep paths confined below a root. safe_relative turns a user-supplied name
 * into a normalized relative path or refuses it. is_inside and safe_join test and build paths
 * lexically. make_folders_inside creates folders on disk below a real root, following links only
 * while they resolve inside it. A refusal is an empty optional; only a filesystem failure is an
 * error.
 */
#include "core/safe_path.h"

#include <gtest/gtest.h>

#include <system_error>

#include "support/temp_dir.h"

using namespace std::string_literals;
namespace fs = std::filesystem;

TEST(SafePath, RelativeNames) {
    struct Case { std::string name; std::optional<std::string> out; };
    // Both separators are accepted and written back as '/'. '.' and empty parts vanish, and '..'
    // is resolved lexically. Refused: a name that climbs above the start or names the start
    // itself, an absolute path, a drive letter, a NUL, or empty input.
    const Case cases[] = {
        {"a.txt", "a.txt"},
        {"a/b/c.txt", "a/b/c.txt"},
        {"a\\b\\c.txt", "a/b/c.txt"},
        {"./a//./b", "a/b"},
        {"a/../b.txt", "b.txt"},
        {"a/b/../../c", "c"},
        {"../x.txt", std::nullopt},
        {"..\\x.txt", std::nullopt},
        {"a/../../x", std::nullopt},
        {"a/..", std::nullopt},  // names the start itself
        {"/x.txt", std::nullopt},
        {"\\x.txt", std::nullopt},
        {"//server/share/x", std::nullopt},
        {"C:/x.txt", std::nullopt},
        {"C:\\x.txt", std::nullopt},
        {"c:x.txt", std::nullopt},
        {"a\0b"s, std::nullopt},
        {"", std::nullopt},
        {"ab:c", "ab:c"},  // only a single letter before the colon names a drive
        {"..a/b..", "..a/b.."},
    };
    for (const auto& c : cases) {
        auto got = safe_relative(c.name);
        EXPECT_EQ(got.has_value(), c.out.has_value()) << c.name;
        // The text is compared only when both sides hold a path.
        if (got && c.out) {
            EXPECT_EQ(got->string(), *c.out) << c.name;
        }
    }
}

TEST(SafePath, InsideComparesWholeComponents) {
    // Components are compared whole: "/g/game2" begins with "/g/game" yet lies outside it, and a
    // trailing slash on the root changes nothing.
    EXPECT_TRUE(is_inside("/g/game", "/g/game"));
    EXPECT_TRUE(is_inside("/g/game", "/g/game/a/b"));
    EXPECT_TRUE(is_inside("/g/game/", "/g/game/a"));
    EXPECT_FALSE(is_inside("/g/game", "/g/game2"));
    EXPECT_FALSE(is_inside("/g/game", "/g/gam"));
    EXPECT_FALSE(is_inside("/g/game", "/g"));
    EXPECT_FALSE(is_inside("/g/game", "/h/game/a"));
    // safe_join runs the name through the same checks as safe_relative, so "a/../b" lands at /g/b
    // and "../b" is refused.
    EXPECT_EQ(safe_join("/g", "a/../b")->string(), "/g/b");
    EXPECT_FALSE(safe_join("/g", "../b"));
}

// Folders are made below the root one name at a time; a link is followed only while it stays inside.
TEST(SafePath, FoldersAreMadeInsideTheRootOnly) {
    TempDir t;
    const fs::path root = t / "root";
    fs::create_directories(root / "real");
    fs::create_directories(t / "outside");
    fs::create_directory_symlink(root / "real", root / "in");        // leads inside
    fs::create_directory_symlink(t / "outside", root / "out");       // leads out
    fs::create_directory_symlink("../root2", root / "near");         // a name that only begins like root's
    fs::create_directories(t / "root2");
    fs::create_directory_symlink(t / "not-there", root / "gone");    // dangles, out
    fs::create_directory_symlink(".", root / "self");
    write_file(root / "file", "");

    struct Case {
        const char* relative;
        std::optional<fs::path> real;  // nothing: refused
        std::vector<fs::path> made;
    };
    // The cases share one root and run in order, so "a/b/c" lists only c as made: a and b came
    // from the first case.
    const fs::path real_root = fs::canonical(root);
    const Case cases[] = {
        {"a/b", real_root / "a" / "b", {real_root / "a", real_root / "a" / "b"}},
        {"a/b/c", real_root / "a" / "b" / "c", {real_root / "a" / "b" / "c"}},
        {"in/x/y", real_root / "real" / "x" / "y", {real_root / "real" / "x", real_root / "real" / "x" / "y"}},
        {"self/in/z", real_root / "real" / "z", {real_root / "real" / "z"}},
        {"out/x/y", std::nullopt, {}},
        {"in/../out/x", std::nullopt, {}},
        {"near/x", std::nullopt, {}},
        {"gone/x", std::nullopt, {}},
        {"", real_root, {}},
    };
    for (const auto& c : cases) {
        std::vector<fs::path> made;
        // A refused case is still a successful call holding no path, and nothing is made for it.
        // The checks after the loop confirm the outside folders stayed untouched.
        auto got = make_folders_inside(real_root, c.relative, &made);
        ASSERT_TRUE(got) << c.relative << ": " << got.error();
        EXPECT_EQ(*got, c.real) << c.relative;
        EXPECT_EQ(made, c.made) << c.relative;
    }
    EXPECT_TRUE(fs::is_empty(t / "outside"));
    EXPECT_TRUE(fs::is_empty(t / "root2"));
    EXPECT_FALSE(fs::exists(t / "not-there"));

    // A plain file where a folder must go is a real error, carrying the ENOTDIR message.
    auto blocked = make_folders_inside(real_root, "file/x");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), std::make_error_code(std::errc::not_a_directory).message());
}
