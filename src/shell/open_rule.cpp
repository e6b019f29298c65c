#include "shell/open_rule.h"

#include <array>

namespace {

bool is_word_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

bool opener_allows(std::string_view address) {
    constexpr std::array<std::string_view, 4> prefixes = {"mailto:", "tel:", "http://", "https://"};
    for (auto prefix : prefixes) {
        if (!address.starts_with(prefix)) continue;
        auto rest = address.substr(prefix.size());
        // One word character and at least one character of any kind after it, line breaks excluded
        // as a regular expression's "." would.
        if (rest.size() < 2 || !is_word_char(static_cast<unsigned char>(rest[0]))) return false;
        return rest[1] != '\n' && rest[1] != '\r';
    }
    return false;
}
