#include "core/text_bounds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace {

std::string repeat(std::string_view piece, std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += piece;
    return text;
}

}  // namespace

// Bounds count characters, as the page's fields do: a text of many-byte characters may be longer in
// bytes than its bound, and a byte that starts no character counts as one.
TEST(TextBounds, CountCharactersNotBytes) {
    constexpr TextBound bound{"Текст", 4};
    struct Case {
        const char* what;
        std::string text;
        bool fits;
    };
    const Case cases[] = {
        {"empty", "", true},
        {"four letters", "abcd", true},
        {"five letters", "abcde", false},
        {"four of two bytes", repeat("Я", 4), true},
        {"five of two bytes", repeat("Я", 5), false},
        {"four of four bytes", repeat("\U0001F600", 4), true},
        {"five of four bytes", repeat("\U0001F600", 5), false},
        {"four stray bytes", "\xff\xfe\x80\x80", true},
        {"five stray bytes", "\xff\xfe\x80\x80\x80", false},
        {"megabytes", std::string(16 << 20, 'x'), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fits_bound(c.text, bound), c.fits) << c.what;
        EXPECT_EQ(fits_bound(c.text, bound), character_count(c.text) <= bound.max_chars) << c.what;
        if (!c.fits) {
            EXPECT_EQ(check_bound(c.text, bound).error(), "Текст длиннее 4 символов") << c.what;
        }
    }
}

// The page's name field stops where the store's bound does, so it never sends a name the store refuses.
TEST(TextBounds, ThePagesNameFieldKeepsTheThemeNameBound) {
    const std::string page =
        read_file(std::filesystem::path(VELMORAN_SOURCE_DIR) / "ui/src/dialogs/workshop/catalogue.ts");
    const std::string figure = "export const THEME_NAME_MAX_CHARS = ";
    const std::size_t at = page.find(figure);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(std::stoul(page.substr(at + figure.size())), kMaxThemeNameChars);
    EXPECT_LE(kMaxThemeNameChars, kMaxWorkTitleChars) << "a published theme's name is its work's title";
}
