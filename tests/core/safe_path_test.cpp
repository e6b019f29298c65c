#include "core/safe_path.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

TEST(SafePath, RelativeNames) {
    struct Case { std::string name; std::optional<std::string> out; };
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
        if (got && c.out) {
            EXPECT_EQ(got->string(), *c.out) << c.name;
        }
    }
}

TEST(SafePath, InsideComparesWholeComponents) {
    EXPECT_TRUE(is_inside("/g/game", "/g/game"));
    EXPECT_TRUE(is_inside("/g/game", "/g/game/a/b"));
    EXPECT_TRUE(is_inside("/g/game/", "/g/game/a"));
    EXPECT_FALSE(is_inside("/g/game", "/g/game2"));
    EXPECT_FALSE(is_inside("/g/game", "/g/gam"));
    EXPECT_FALSE(is_inside("/g/game", "/g"));
    EXPECT_FALSE(is_inside("/g/game", "/h/game/a"));
    EXPECT_EQ(safe_join("/g", "a/../b")->string(), "/g/b");
    EXPECT_FALSE(safe_join("/g", "../b"));
}
