// Unicode text helpers. White space here is the Unicode White_Space set, not isspace(): a player's
// nick or JVM options may carry a no-break or ideographic space.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// One step through UTF-8 text: a well-formed sequence (valid, its length and code point), or the
// maximal ill-formed prefix at that place (not valid, at least one byte), which counts as one U+FFFD.
struct Utf8Step {
    std::size_t length;
    char32_t code;
    bool valid;
};
Utf8Step utf8_step(std::string_view text, std::size_t at);

bool is_unicode_white_space(char32_t code);

// The control characters: C0 (U+0000-U+001F), DEL and C1 (U+0080-U+009F).
bool is_control_character(char32_t code);
bool has_control_character(std::string_view text);
// The text without its control characters; everything else, ill-formed bytes included, stays.
std::string without_control_characters(std::string_view text);

// White space removed at both ends; the inner text stays untouched.
std::string_view trim_ws(std::string_view text);
bool is_blank(std::string_view text);
// The pieces between runs of white space; never an empty piece.
std::vector<std::string_view> split_ws(std::string_view text);

// Full Unicode lower-casing (U+0130 becomes "i" and a combining dot, U+212A becomes "k"). Invalid
// UTF-8 is replaced with U+FFFD first.
std::string to_lower_unicode(std::string_view text);

// Only A-Z lower-cased; every other byte stays (hex digests, file suffixes).
std::string ascii_lower(std::string_view text);

// Every byte but the unreserved characters of URIs (A-Z, a-z, 0-9, "-", ".", "_", "~") as "%XX" with
// upper-case digits, UTF-8 byte by byte: a name or value a server gave goes into a path segment or a
// query whole, with nothing a strict server or proxy refuses and nothing that ends the segment.
std::string percent_encode(std::string_view text);

// Invalid UTF-8 replaced with U+FFFD, one per maximal ill-formed sequence.
std::string to_valid_utf8(std::string_view bytes);
// A path as UTF-8 text: Linux file names are bytes.
std::string path_to_utf8(const std::filesystem::path& path);
