/*
 * Counts UTF-8 characters with utf8_step, then checks a theme's name, its author and each of its
 * twelve colours against their limits in characters, and returns the first failure it finds.
 */
#include "core/theme_bounds.h"

#include <algorithm>
#include <string>

#include "core/text.h"

std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    // The max keeps every step at least one byte long, so an ill-formed piece counts as one
    // character.
    for (std::size_t at = 0; at < text.size(); ++count) at += std::max<std::size_t>(utf8_step(text, at).length, 1);
    return count;
}

Status check_theme_texts(const UserTheme& theme) {
    if (character_count(theme.name) > kMaxThemeNameChars)
        return fail("Название темы длиннее " + std::to_string(kMaxThemeNameChars) + " символов");
    if (character_count(theme.author) > kMaxThemeAuthorChars)
        return fail("Автор темы длиннее " + std::to_string(kMaxThemeAuthorChars) + " символов");
    // Colours are checked in kThemeColours order, so the message names the first colour field that
    // is too long.
    for (const ThemeColour& colour : kThemeColours)
        if (character_count(theme.*colour.member) > kMaxThemeColourChars)
            return fail("Цвет темы «" + std::string(colour.key) + "» длиннее " +
                        std::to_string(kMaxThemeColourChars) + " символов");
    return {};
}
