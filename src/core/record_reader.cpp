#include "core/record_reader.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <locale.h>
#include <cmath>
#include <limits>

#include "core/text.h"

namespace record_detail {

namespace {

using Kind = Node::Kind;

// Floats keep a decimal point in texts, so 1.0 never reads as an integer in a message.
std::string float_text(double value) {
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string out(buffer, written.ptr);
    if (out.find_first_of(".eEn") == std::string::npos) out += ".0";
    return out;
}

// Deep nesting is refused before it can exhaust the stack.
constexpr int kMaxDepth = 128;

class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    std::expected<Node, ReadError> value(int depth) {
        skip_ws();
        if (at_end()) return error_here("EOF while parsing a value");
        const char c = s_[i_];
        switch (c) {
            case '{': return object(depth);
            case '[': return array(depth);
            case '"': {
                Node n;
                n.kind = Kind::String;
                n.begin = i_;
                auto text = string();
                if (!text) return std::unexpected(text.error());
                n.text = std::move(*text);
                n.end = i_;
                return n;
            }
            case 't': return literal("true", [](Node& n) { n.kind = Kind::Bool; n.boolean = true; });
            case 'f': return literal("false", [](Node& n) { n.kind = Kind::Bool; n.boolean = false; });
            case 'n': return literal("null", [](Node& n) { n.kind = Kind::Null; });
            default:
                if (c == '-' || (c >= '0' && c <= '9')) return number();
                return error_after("expected value");
        }
    }

    std::size_t position() const { return i_; }
    void skip_ws() {
        while (!at_end() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    }
    bool at_end() const { return i_ >= s_.size(); }

private:
    std::unexpected<ReadError> error_here(std::string text) const {
        return std::unexpected(ReadError{std::move(text), i_});
    }
    // The offending byte counts as read.
    std::unexpected<ReadError> error_after(std::string text) const {
        return std::unexpected(ReadError{std::move(text), std::min(i_ + 1, s_.size())});
    }

    template <class Set>
    std::expected<Node, ReadError> literal(std::string_view word, Set set) {
        Node n;
        n.begin = i_;
        for (char expected : word) {
            if (at_end()) return error_here("EOF while parsing a value");
            if (s_[i_] != expected) return error_after("expected ident");
            ++i_;
        }
        set(n);
        n.end = i_;
        return n;
    }

    std::expected<Node, ReadError> number() {
        Node n;
        n.begin = i_;
        const std::size_t start = i_;
        const bool negative = s_[i_] == '-';
        if (negative) ++i_;
        if (at_end()) return error_here("EOF while parsing a value");
        if (s_[i_] == '0') {
            ++i_;
            if (!at_end() && s_[i_] >= '0' && s_[i_] <= '9') return error_after("invalid number");
        } else if (s_[i_] >= '1' && s_[i_] <= '9') {
            while (!at_end() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        } else {
            return error_after("invalid number");
        }
        bool integral = true;
        if (!at_end() && s_[i_] == '.') {
            integral = false;
            ++i_;
            if (at_end()) return error_here("EOF while parsing a value");
            if (s_[i_] < '0' || s_[i_] > '9') return error_after("invalid number");
            while (!at_end() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        }
        if (!at_end() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            integral = false;
            ++i_;
            if (!at_end() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            if (at_end()) return error_here("EOF while parsing a value");
            if (s_[i_] < '0' || s_[i_] > '9') return error_after("invalid number");
            while (!at_end() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        }
        const std::string_view digits = s_.substr(start, i_ - start);
        n.end = i_;
        if (integral) {
            // Integers that fit 64 bits stay integers; longer ones are read as floating point.
            if (!negative) {
                std::uint64_t value = 0;
                auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
                if (ec == std::errc() && ptr == digits.data() + digits.size()) {
                    n.kind = Kind::Unsigned;
                    n.unsigned_value = value;
                    return n;
                }
            } else {
                std::int64_t value = 0;
                auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
                if (ec == std::errc() && ptr == digits.data() + digits.size()) {
                    if (value == 0) {
                        n.kind = Kind::Unsigned;  // "-0" is zero
                    } else {
                        n.kind = Kind::Signed;
                        n.signed_value = value;
                    }
                    return n;
                }
            }
        }
        // strtod tells an underflow (a tiny value, read as zero) from an overflow (infinity, refused);
        // from_chars reports both alike and leaves the value untouched. The "C" locale keeps "." the
        // decimal point whatever the player's locale says.
        static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
        const std::string copy(digits);
        char* end = nullptr;
        errno = 0;
        double value = ::strtod_l(copy.c_str(), &end, c_locale);
        if (end != copy.c_str() + copy.size() || !std::isfinite(value))
            return std::unexpected(ReadError{"number out of range", i_});
        if (errno == ERANGE && std::fabs(value) < 1.0) value = negative ? -0.0 : 0.0;
        n.kind = Kind::Float;
        n.float_value = value;
        return n;
    }

    std::expected<unsigned, ReadError> hex4() {
        unsigned value = 0;
        for (int k = 0; k < 4; ++k) {
            if (at_end()) return error_here("EOF while parsing a string");
            const char c = s_[i_];
            unsigned digit;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else return error_after("invalid escape");
            value = value * 16 + digit;
            ++i_;
        }
        return value;
    }

    static void append_utf8(std::string& out, char32_t c) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }

    // At the opening quote; leaves i_ after the closing one.
    std::expected<std::string, ReadError> string() {
        ++i_;
        std::string out;
        while (true) {
            if (at_end()) return error_here("EOF while parsing a string");
            const auto c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                ++i_;
                return out;
            }
            if (c < 0x20) return error_after("control character (\\u0000-\\u001F) found while parsing a string");
            if (c == '\\') {
                ++i_;
                if (at_end()) return error_here("EOF while parsing a string");
                const char e = s_[i_++];
                switch (e) {
                    case '"': out.push_back('"'); break;
                    case '\\': out.push_back('\\'); break;
                    case '/': out.push_back('/'); break;
                    case 'b': out.push_back('\b'); break;
                    case 'f': out.push_back('\f'); break;
                    case 'n': out.push_back('\n'); break;
                    case 'r': out.push_back('\r'); break;
                    case 't': out.push_back('\t'); break;
                    case 'u': {
                        auto first = hex4();
                        if (!first) return std::unexpected(first.error());
                        char32_t code = *first;
                        if (code >= 0xDC00 && code <= 0xDFFF) return error_here("lone trailing surrogate in hex escape");
                        if (code >= 0xD800 && code <= 0xDBFF) {
                            if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u')
                                return error_here("unexpected end of hex escape");
                            i_ += 2;
                            auto second = hex4();
                            if (!second) return std::unexpected(second.error());
                            if (*second < 0xDC00 || *second > 0xDFFF)
                                return error_here("lone leading surrogate in hex escape");
                            code = 0x10000 + ((code - 0xD800) << 10) + (*second - 0xDC00);
                        }
                        append_utf8(out, code);
                        break;
                    }
                    default: return std::unexpected(ReadError{"invalid escape", i_});
                }
                continue;
            }
            if (c < 0x80) {
                out.push_back(static_cast<char>(c));
                ++i_;
                continue;
            }
            const Utf8Step step = utf8_step(s_, i_);
            if (!step.valid) return error_after("invalid unicode code point");
            out.append(s_.substr(i_, step.length));
            i_ += step.length;
        }
    }

    std::expected<Node, ReadError> array(int depth) {
        if (depth >= kMaxDepth) return error_after("recursion limit exceeded");
        Node n;
        n.kind = Kind::Array;
        n.begin = i_++;
        skip_ws();
        if (!at_end() && s_[i_] == ']') {
            n.end = ++i_;
            return n;
        }
        while (true) {
            auto item = value(depth + 1);
            if (!item) return std::unexpected(item.error());
            n.items.push_back(std::move(*item));
            skip_ws();
            if (at_end()) return error_here("EOF while parsing a list");
            if (s_[i_] == ',') {
                ++i_;
                skip_ws();
                if (!at_end() && s_[i_] == ']') return error_after("trailing comma");
                continue;
            }
            if (s_[i_] == ']') {
                n.end = ++i_;
                return n;
            }
            return error_after("expected `,` or `]`");
        }
    }

    std::expected<Node, ReadError> object(int depth) {
        if (depth >= kMaxDepth) return error_after("recursion limit exceeded");
        Node n;
        n.kind = Kind::Object;
        n.begin = i_++;
        skip_ws();
        if (!at_end() && s_[i_] == '}') {
            n.end = ++i_;
            return n;
        }
        while (true) {
            skip_ws();
            if (at_end()) return error_here("EOF while parsing an object");
            if (s_[i_] != '"') return error_after("key must be a string");
            auto key = string();
            if (!key) return std::unexpected(key.error());
            n.keys.push_back(std::move(*key));
            n.key_ends.push_back(i_);
            skip_ws();
            if (at_end()) return error_here("EOF while parsing an object");
            if (s_[i_] != ':') return error_after("expected `:`");
            ++i_;
            auto item = value(depth + 1);
            if (!item) return std::unexpected(item.error());
            n.items.push_back(std::move(*item));
            skip_ws();
            if (at_end()) return error_here("EOF while parsing an object");
            if (s_[i_] == ',') {
                ++i_;
                skip_ws();
                if (!at_end() && s_[i_] == '}') return error_after("trailing comma");
                continue;
            }
            if (s_[i_] == '}') {
                n.end = ++i_;
                return n;
            }
            return error_after("expected `,` or `}`");
        }
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

std::string with_position(std::string_view text, const ReadError& error) {
    if (!error.at) return error.text;
    const std::size_t at = std::min(*error.at, text.size());
    std::size_t line = 1, line_start = 0;
    for (std::size_t k = 0; k < at; ++k) {
        if (text[k] == '\n') {
            ++line;
            line_start = k + 1;
        }
    }
    return error.text + " at line " + std::to_string(line) + " column " + std::to_string(at - line_start);
}

Json node_to_json(const Node& n) {
    switch (n.kind) {
        case Kind::Null: return Json(nullptr);
        case Kind::Bool: return Json(n.boolean);
        case Kind::Unsigned: return Json(n.unsigned_value);
        case Kind::Signed: return Json(n.signed_value);
        case Kind::Float: return Json(n.float_value);
        case Kind::String: return Json(n.text);
        case Kind::Array: {
            Json list = Json::array();
            for (const Node& item : n.items) list.push_back(node_to_json(item));
            return list;
        }
        case Kind::Object: {
            // A duplicate key inside a kept raw value: the last one wins, as everywhere else in JSON.
            Json object = Json::object();
            for (std::size_t m = 0; m < n.keys.size(); ++m) object[n.keys[m]] = node_to_json(n.items[m]);
            return object;
        }
    }
    return Json(nullptr);
}

template <class U>
ReadStatus read_unsigned(const Reader& r, const Node& n, U& out, std::string_view expected) {
    if (n.kind == Kind::Unsigned && n.unsigned_value <= std::numeric_limits<U>::max()) {
        out = static_cast<U>(n.unsigned_value);
        return {};
    }
    if (n.kind == Kind::Unsigned)
        return r.error(n.end, "invalid value: integer `" + std::to_string(n.unsigned_value) + "`, expected " +
                                  std::string(expected));
    if (n.kind == Kind::Signed)
        return r.error(n.end, "invalid value: integer `" + std::to_string(n.signed_value) + "`, expected " +
                                  std::string(expected));
    return r.invalid_type(n, expected);
}

}  // namespace

std::unexpected<ReadError> Reader::invalid_type(const Node& found, std::string_view expected) const {
    return error(found.end, "invalid type: " + describe(found) + ", expected " + std::string(expected));
}

std::string describe(const Node& n) {
    switch (n.kind) {
        case Kind::Null: return "null";
        case Kind::Bool: return n.boolean ? "boolean `true`" : "boolean `false`";
        case Kind::Unsigned: return "integer `" + std::to_string(n.unsigned_value) + "`";
        case Kind::Signed: return "integer `" + std::to_string(n.signed_value) + "`";
        case Kind::Float: return "floating point `" + float_text(n.float_value) + "`";
        case Kind::String: return "string \"" + n.text + "\"";
        case Kind::Array: return "sequence";
        case Kind::Object: return "map";
    }
    return "null";
}

ReadStatus read_scalar(const Reader& r, const Node& n, std::string& out) {
    if (n.kind != Kind::String) return r.invalid_type(n, "a string");
    out = n.text;
    return {};
}

ReadStatus read_scalar(const Reader& r, const Node& n, bool& out) {
    if (n.kind != Kind::Bool) return r.invalid_type(n, "a boolean");
    out = n.boolean;
    return {};
}

ReadStatus read_scalar(const Reader& r, const Node& n, std::uint32_t& out) {
    return read_unsigned(r, n, out, "a 32-bit unsigned integer");
}

ReadStatus read_scalar(const Reader& r, const Node& n, std::uint64_t& out) {
    return read_unsigned(r, n, out, "a 64-bit unsigned integer");
}

ReadStatus read_scalar(const Reader& r, const Node& n, std::int64_t& out) {
    constexpr std::string_view expected = "a 64-bit signed integer";
    if (n.kind == Kind::Signed) {
        out = n.signed_value;
        return {};
    }
    if (n.kind == Kind::Unsigned) {
        if (n.unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return r.error(n.end, "invalid value: integer `" + std::to_string(n.unsigned_value) + "`, expected " +
                                      std::string(expected));
        out = static_cast<std::int64_t>(n.unsigned_value);
        return {};
    }
    return r.invalid_type(n, expected);
}

ReadStatus read_scalar(const Reader&, const Node& n, Json& out) {
    out = node_to_json(n);
    return {};
}

std::string ParsedText::located(const ReadError& error) const { return with_position(text, error); }

Status ParsedText::check_rest() const {
    // Resume where the value ended.
    std::size_t at = root.end;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
    if (at < text.size()) return fail(with_position(text, ReadError{"trailing characters", at + 1}));
    return {};
}

Result<ParsedText> parse_text(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    Parser parser(text);
    auto root = parser.value(0);
    if (!root) return fail(with_position(text, root.error()));
    return ParsedText{text, std::move(*root)};
}

Node node_from_json(const Json& value) {
    Node n;
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            n.kind = Kind::Null;
            break;
        case Json::value_t::boolean:
            n.kind = Kind::Bool;
            n.boolean = value.get<bool>();
            break;
        case Json::value_t::number_unsigned:
            n.kind = Kind::Unsigned;
            n.unsigned_value = value.get<std::uint64_t>();
            break;
        case Json::value_t::number_integer: {
            const auto v = value.get<std::int64_t>();
            if (v >= 0) {
                n.kind = Kind::Unsigned;
                n.unsigned_value = static_cast<std::uint64_t>(v);
            } else {
                n.kind = Kind::Signed;
                n.signed_value = v;
            }
            break;
        }
        case Json::value_t::number_float:
            n.kind = Kind::Float;
            n.float_value = value.get<double>();
            break;
        case Json::value_t::string:
            n.kind = Kind::String;
            n.text = value.get<std::string>();
            break;
        case Json::value_t::array:
        case Json::value_t::binary:
            n.kind = Kind::Array;
            if (value.is_array())
                for (const Json& item : value) n.items.push_back(node_from_json(item));
            break;
        case Json::value_t::object:
            n.kind = Kind::Object;
            for (auto it = value.begin(); it != value.end(); ++it) {
                n.keys.push_back(it.key());
                n.key_ends.push_back(0);
                n.items.push_back(node_from_json(it.value()));
            }
            break;
    }
    return n;
}

}  // namespace record_detail
