// Bounds of a colour theme's texts. Every road a theme takes into the store passes them (the store's
// save step) and every road into the workshop list or a theme file too: far above what a person types
// or a colour value needs, far below what would slow every store write.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/records.h"
#include "core/result.h"

// The twelve colours of a theme in field order, which is also their order in a theme file.
struct ThemeColour {
    const char* key;
    std::string UserTheme::*member;
};
inline constexpr std::array<ThemeColour, 12> kThemeColours{{
    {"bg", &UserTheme::bg},
    {"panel", &UserTheme::panel},
    {"panel2", &UserTheme::panel2},
    {"line", &UserTheme::line},
    {"line2", &UserTheme::line2},
    {"line3", &UserTheme::line3},
    {"chip", &UserTheme::chip},
    {"chipHover", &UserTheme::chipHover},
    {"accent", &UserTheme::accent},
    {"accentHover", &UserTheme::accentHover},
    {"accentSoft", &UserTheme::accentSoft},
    {"cyan", &UserTheme::cyan},
}};

inline constexpr std::size_t kMaxThemeNameChars = 100;
inline constexpr std::size_t kMaxThemeAuthorChars = 100;
inline constexpr std::size_t kMaxThemeColourChars = 64;

// Characters of UTF-8 text; a byte that starts no character counts as one.
std::size_t character_count(std::string_view text);

// Fails with a text naming the first text past its bound (counted in characters).
Status check_theme_texts(const UserTheme& theme);
