#include "core/text_bounds.h"

#include <algorithm>
#include <string>

#include "core/text.h"

std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); ++count) at += std::max<std::size_t>(utf8_step(text, at).length, 1);
    return count;
}

bool fits_bound(std::string_view text, TextBound bound) {
    // A character takes one byte at least and four at most: most texts are decided by their size.
    if (text.size() <= bound.max_chars) return true;
    if (text.size() / 4 > bound.max_chars) return false;
    // At most four times the bound in bytes is left to count.
    return character_count(text) <= bound.max_chars;
}

Status check_bound(std::string_view text, TextBound bound) {
    if (fits_bound(text, bound)) return {};
    return fail(std::string(bound.what) + " длиннее " + std::to_string(bound.max_chars) + " символов");
}

Status check_theme_texts(const UserTheme& theme) {
    if (auto fits = check_bound(theme.name, kThemeNameBound); !fits) return fits;
    if (auto fits = check_bound(theme.author, kThemeAuthorBound); !fits) return fits;
    if (theme.bgId)
        if (auto fits = check_bound(*theme.bgId, kThemeBackgroundIdBound); !fits) return fits;
    for (const ThemeColour& colour : kThemeColours)
        if (!fits_bound(theme.*colour.member, {"", kMaxThemeColourChars}))
            return fail("Цвет темы «" + std::string(colour.key) + "» длиннее " +
                        std::to_string(kMaxThemeColourChars) + " символов");
    return {};
}
