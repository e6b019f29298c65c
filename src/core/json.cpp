/*
 * Holds the checks that parse_json_limited runs before parsing, a helper that puts a line and
 * column into their messages, and a writer that indents a pretty-dumped value to sit at a given
 * depth.
 */
#include "core/json.h"

namespace {

std::string located(std::string_view text, std::size_t at, std::string message) {
    std::size_t line = 1, line_start = 0;
    for (std::size_t k = 0; k < at && k < text.size(); ++k) {
        if (text[k] == '\n') {
            ++line;
            line_start = k + 1;
        }
    }
    return message + " at line " + std::to_string(line) + " column " + std::to_string(at - line_start);
}

}  // namespace

std::optional<std::string> json_nesting_error(std::string_view text, std::size_t max_depth) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;  // the escaped character cannot end the string
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '[':
            case '{':
                // With max_depth 128, the 129th unclosed opener fails.
                if (++depth > max_depth) return located(text, i + 1, "recursion limit exceeded");
                break;
            case ']':
            case '}':
                // Stray closers never take depth below zero: "]]" leaves it at 0.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return std::nullopt;
}

std::optional<std::string> json_size_error(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return std::nullopt;
    return "JSON document too large (" + std::to_string(text.size()) + " bytes, at most " +
           std::to_string(max_bytes) + ")";
}

void put_pretty_at_depth(const Json& value, std::size_t depth, const std::function<void(std::string_view)>& put) {
    // Raw line breaks occur only between tokens (strings escape theirs), so each one is followed by
    // the indentation of the depth on top of the value's own.
    const std::string flat = dump_pretty(value);
    const std::string indent(2 * depth, ' ');
    std::size_t from = 0;
    for (std::size_t at = flat.find('\n'); at != std::string::npos; at = flat.find('\n', from)) {
        put(std::string_view(flat).substr(from, at + 1 - from));
        // The first line gets no indent, because the caller is already positioned. At depth 1,
        // "{\n  \"a\": 1\n}" is written with the closing "}" indented two spaces.
        put(indent);
        from = at + 1;
    }
    put(std::string_view(flat).substr(from));
}
