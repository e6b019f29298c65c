// The JSON value type of the launcher and its two written forms.
//
// ordered_json keeps members in insertion order, so a record written member by member comes out in
// declaration order. Dumping replaces invalid UTF-8 with U+FFFD instead of throwing: file names and
// game output lines on Linux are bytes, not text.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

using Json = nlohmann::ordered_json;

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
