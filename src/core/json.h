// The JSON value type of the launcher and its two written forms.
//
// ordered_json keeps members in insertion order, so a record written member by member comes out in
// declaration order. Dumping replaces invalid UTF-8 with U+FFFD instead of throwing: file names and
// game output lines on Linux are bytes, not text.
#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

using Json = nlohmann::ordered_json;

// Limits of every JSON text that comes from a server, a mod or a file the player can edit. nlohmann
// parses without recursion, but copying, comparing and dumping a value recurse once per level, and a
// few kilobytes of "[[[[" nest deep enough to overflow the stack or to be dumped as gigabytes of
// indentation. The size limit sits above every document the launcher reads whole (a theme file is
// refused above 96 MiB); callers with a smaller cap apply theirs before.
inline constexpr std::size_t kJsonMaxDepth = 128;
inline constexpr std::size_t kJsonMaxBytes = 128ull << 20;

// The error text for a document that nests deeper than the limit, with its place ("… at line L column
// C"), or nothing. Counts brackets outside strings in one pass with no memory of its own: for any text
// that parses, this is its nesting depth; a text that does not parse fails in the parser anyway.
std::optional<std::string> json_nesting_error(std::string_view text, std::size_t max_depth = kJsonMaxDepth);

// The error text for a document larger than the limit, or nothing.
std::optional<std::string> json_size_error(std::string_view text, std::size_t max_bytes = kJsonMaxBytes);

// Parses a whole document within the limits above. Errors: the size text, the nesting text, or the
// parser's own message.
template <class J = Json>
Result<J> parse_json_limited(std::string_view text, std::size_t max_bytes = kJsonMaxBytes) {
    if (auto too_large = json_size_error(text, max_bytes)) return fail(std::move(*too_large));
    if (auto too_deep = json_nesting_error(text)) return fail(std::move(*too_deep));
    try {
        return J::parse(text.begin(), text.end());
    } catch (const typename J::exception& e) {
        return fail(std::string("JSON error: ") + e.what());
    }
}

// Replies, requests and events: no white space at all.
inline std::string dump_compact(const Json& value) {
    // A string of printable ASCII without quotes or backslashes (a data URL, a path) is its own JSON
    // text between quotes; the serializer would decode it character by character to find that out.
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        bool plain = true;
        for (const char c : text) plain &= c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
        if (plain) {
            std::string out;
            out.reserve(text.size() + 2);
            out += '"';
            out += text;
            out += '"';
            return out;
        }
    }
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Files: two spaces per level, "[]"/"{}" for empty containers, no line feed at the end.
inline std::string dump_pretty(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

// The pretty form of a value that stands at this nesting depth of a pretty document (0 = top level),
// handed to `put` a line at a time: a document of large values is written without a second copy of
// each.
void put_pretty_at_depth(const Json& value, std::size_t depth, const std::function<void(std::string_view)>& put);
