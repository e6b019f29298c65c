#include "core/theme_bounds.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/text.h"

namespace {

struct Colour {
    const char* key;
    std::string UserTheme::*member;
};

constexpr std::array<Colour, 12> kColours{{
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

}  // namespace

std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); ++count) at += std::max<std::size_t>(utf8_step(text, at).length, 1);
    return count;
}

Status check_theme_texts(const UserTheme& theme) {
    if (character_count(theme.name) > kMaxThemeNameChars)
        return fail("Название темы длиннее " + std::to_string(kMaxThemeNameChars) + " символов");
    if (character_count(theme.author) > kMaxThemeAuthorChars)
        return fail("Автор темы длиннее " + std::to_string(kMaxThemeAuthorChars) + " символов");
    for (const Colour& colour : kColours)
        if (character_count(theme.*colour.member) > kMaxThemeColourChars)
            return fail("Цвет темы «" + std::string(colour.key) + "» длиннее " +
                        std::to_string(kMaxThemeColourChars) + " символов");
    return {};
}
