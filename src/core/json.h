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
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Files: two spaces per level, "[]"/"{}" for empty containers, no line feed at the end.
inline std::string dump_pretty(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}
