/*
 * Parses JSON text into a flat tape of tokens in document order. Each token keeps its byte range
 * in the text, its kind, whether a string holds escapes, and `after`, the index just past itself
 * and everything inside it. Parsing only validates. Numbers and strings become values later, when
 * a Node accessor reads the token's bytes again. The read_scalar overloads turn a node into a
 * field's type, or into an error placed at the node's end. node_to_json rebuilds a Json value.
 * parse_text and node_from_json produce a ParsedText, and check_rest refuses anything after the
 * root value.
 */
#include "core/record_reader.h"

#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/text.h"

namespace record_detail {

namespace {

using Kind = Node::Kind;

// Floats keep a decimal point in texts, so 1.0 never reads as an integer in a message.
std::string float_text(double value) {
    // to_chars with no format gives the shortest text that reads back as the same double. For
    // example 1.0 gives "1", which then becomes "1.0", while 1e+20 keeps its "e". The "n" in the
    // search covers "inf" and "nan".
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string out(buffer, written.ptr);
    if (out.find_first_of(".eEn") == std::string::npos) out += ".0";
    return out;
}

// Deep nesting is refused before it can exhaust the stack.
constexpr int kMaxDepth = static_cast<int>(kJsonMaxDepth);

// One to four bytes by range: below 0x80 one, below 0x800 two, below 0x10000 three, otherwise
// four. For example 0xE9 gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
void append_utf8(std::string& out, char32_t c) {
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

// 16 marks a byte that is no hex digit; hex4 refuses any value above 15.
unsigned hex_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return 16;
}

// No digit is checked here. It is used only on strings the parser has passed, where four hex
// digits always stand at `at`.
unsigned hex4_at(std::string_view s, std::size_t at) {
    unsigned value = 0;
    for (std::size_t k = 0; k < 4; ++k) value = value * 16 + hex_digit(s[at + k]);
    return value;
}

// The text of a string that the parser has checked: quotes off, escapes resolved.
std::string decode_string(std::string_view quoted, bool escaped) {
    // `quoted` still carries both of its quotes, so the body is everything between the first and
    // the last byte.
    const std::string_view body = quoted.substr(1, quoted.size() - 2);
    if (!escaped) return std::string(body);
    std::string out;
    out.reserve(body.size());
    for (std::size_t i = 0; i < body.size();) {
        if (body[i] != '\\') {
            // A plain stretch up to the next backslash is copied at once. When no backslash
            // follows, find gives npos and min turns it into the body's end.
            const std::size_t next = std::min(body.find('\\', i), body.size());
            out.append(body.substr(i, next - i));
            i = next;
            continue;
        }
        // The parser has made sure a character follows every backslash, so i + 1 is inside the
        // body.
        const char e = body[i + 1];
        i += 2;
        switch (e) {
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                char32_t code = hex4_at(body, i);
                i += 4;
                if (code >= 0xD800 && code <= 0xDBFF) {
                    code = 0x10000 + ((code - 0xD800) << 10) + (hex4_at(body, i + 2) - 0xDC00);
                    i += 6;
                }
                append_utf8(out, code);
                break;
            }
            default: out.push_back(e); break;  // '"', '\\', '/'
        }
    }
    return out;
}

// A number's text as a double, the way the parser judged it: a value too small for a double is
// zero, one too large is refused.
std::optional<double> parse_float(std::string_view digits) {
    // The sign is taken from the text so that an underflow keeps it: "-1e-400" reads as -0.0.
    const bool negative = digits.starts_with('-');
    // strtod tells an underflow (a tiny value, read as zero) from an overflow (infinity, refused);
    // from_chars reports both alike and leaves the value untouched. The "C" locale keeps "." the
    // decimal point whatever the player's locale says.
    static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
    // strtod_l needs a terminated string, and a view into the document has no terminator of its
    // own.
    const std::string copy(digits);
    char* end = nullptr;
    errno = 0;
    const double value = ::strtod_l(copy.c_str(), &end, c_locale);
    // The whole text must be consumed. An overflow comes back as infinity and is refused, so
    // "1e400" gives nullopt.
    if (end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
    // Any underflowing value, even one strtod could give as a tiny non-zero number, is read as a
    // zero of the text's sign.
    if (errno == ERANGE && std::fabs(value) < 1.0) return negative ? -0.0 : 0.0;
    return value;
}

// Walks the text once, with i_ as the current byte, pushing one token per value in document order.
// Each method either succeeds with i_ just past what it read, or returns a ReadError whose offset
// with_position later turns into a line and column.
class Parser {
public:
    Parser(std::string_view text, Tape& tape) : s_(text), tape_(tape) {}

    // `depth` counts the containers around this value; the root is at 0. Whitespace before the
    // value is skipped here, while whitespace after it is left to the caller.
    std::expected<void, ReadError> value(int depth) {
        skip_ws();
        if (at_end()) return error_here("EOF while parsing a value");
        const char c = s_[i_];
        switch (c) {
            case '{': return object(depth);
            case '[': return array(depth);
            case '"': return string(Kind::String);
            case 't': return literal("true", Kind::Bool);
            case 'f': return literal("false", Kind::Bool);
            case 'n': return literal("null", Kind::Null);
            default:
                // Only "-" or a digit starts a number, so "+1" and ".5" are refused as "expected
                // value".
                if (c == '-' || (c >= '0' && c <= '9')) return number();
                return error_after("expected value");
        }
    }

    void skip_ws() {
        while (!at_end() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    }
    bool at_end() const { return i_ >= s_.size(); }

private:
    // Used where the text ends early: the offset is the current byte itself.
    std::unexpected<ReadError> error_here(std::string text) const {
        return std::unexpected(ReadError{std::move(text), i_});
    }
    // The offending byte counts as read.
    std::unexpected<ReadError> error_after(std::string text) const {
        // Clamped to the text's size, so an error on the last byte still points inside the text.
        return std::unexpected(ReadError{std::move(text), std::min(i_ + 1, s_.size())});
    }

    // A scalar token from begin to the current place.
    void push_scalar(std::size_t begin, Kind kind, bool escaped = false) {
        // The token lands at index tape_.size(), so a scalar's `after` is its own index plus one.
        // The 32-bit offsets fit because parse_into refuses texts of 2^32 - 1 bytes or more.
        tape_.push(Token{static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(i_), tape_.size() + 1, kind,
                         escaped});
    }

    // "nul" at the end of the text fails with EOF, and "nulx" fails with "expected ident". What
    // follows the word is not checked here: in "truex" the token is true, and "x" is left for the
    // caller to refuse.
    std::expected<void, ReadError> literal(std::string_view word, Kind kind) {
        const std::size_t begin = i_;
        for (char expected : word) {
            if (at_end()) return error_here("EOF while parsing a value");
            if (s_[i_] != expected) return error_after("expected ident");
            ++i_;
        }
        push_scalar(begin, kind);
        return {};
    }

    std::expected<void, ReadError> number() {
        const std::size_t start = i_;
        const bool negative = s_[i_] == '-';
        if (negative) ++i_;
        if (at_end()) return error_here("EOF while parsing a value");
        // A leading zero stands alone, so "01" is refused, while "0.5" and "0e1" go on to the
        // fraction and exponent.
        if (s_[i_] == '0') {
            ++i_;
            if (!at_end() && s_[i_] >= '0' && s_[i_] <= '9') return error_after("invalid number");
        } else if (s_[i_] >= '1' && s_[i_] <= '9') {
            while (!at_end() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        } else {
            return error_after("invalid number");
        }
        bool integral = true;
        // A fraction needs at least one digit: "1." at the end gives EOF, and "1.x" gives "invalid
        // number".
        if (!at_end() && s_[i_] == '.') {
            integral = false;
            ++i_;
            if (at_end()) return error_here("EOF while parsing a value");
            if (s_[i_] < '0' || s_[i_] > '9') return error_after("invalid number");
            while (!at_end() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        }
        // The exponent takes an optional sign and then at least one digit, so "1e", "1e+" and
        // "1ex" are all refused.
        if (!at_end() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            integral = false;
            ++i_;
            if (!at_end() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            if (at_end()) return error_here("EOF while parsing a value");
            if (s_[i_] < '0' || s_[i_] > '9') return error_after("invalid number");
            while (!at_end() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        }
        const std::string_view digits = s_.substr(start, i_ - start);
        // "18446744073709551615" stays Unsigned and "-9223372036854775808" becomes Signed. Texts
        // one past either end fail from_chars and fall through to the float path, as does every
        // text with a fraction or an exponent.
        if (integral) {
            // Integers that fit 64 bits stay integers; longer ones are read as floating point.
            if (!negative) {
                std::uint64_t value = 0;
                auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
                if (ec == std::errc() && ptr == digits.data() + digits.size()) {
                    push_scalar(start, Kind::Unsigned);
                    return {};
                }
            } else {
                std::int64_t value = 0;
                auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
                if (ec == std::errc() && ptr == digits.data() + digits.size()) {
                    // A negative integer that reads as zero ("-0") is stored as Unsigned, so
                    // Signed always holds a negative value.
                    push_scalar(start, value == 0 ? Kind::Unsigned : Kind::Signed);  // "-0" is zero
                    return {};
                }
            }
        }
        // The offset is the byte after the number. Only an overflow such as "1e400" gets here,
        // since the grammar was checked above.
        if (!parse_float(digits)) return std::unexpected(ReadError{"number out of range", i_});
        push_scalar(start, Kind::Float);
        return {};
    }

    // At the opening quote; leaves i_ after the closing one. Checks escapes and UTF-8 only: the text
    // itself is made when a field asks for it.
    std::expected<void, ReadError> string(Kind kind) {
        // The token's range covers both quotes, which decode_string later strips.
        const std::size_t begin = i_;
        bool escaped = false;
        ++i_;
        while (true) {
            // Plain bytes go by in one stretch.
            while (!at_end()) {
                const auto c = static_cast<unsigned char>(s_[i_]);
                // The fast loop stops at a quote, a backslash, a raw control byte or any byte of a
                // multi-byte sequence. Each of these needs its own handling below.
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++i_;
            }
            if (at_end()) return error_here("EOF while parsing a string");
            const auto c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                ++i_;
                push_scalar(begin, kind, escaped);
                return {};
            }
            // A raw newline or tab inside a string is refused; only its escaped form is taken.
            if (c < 0x20) return error_after("control character (\\u0000-\\u001F) found while parsing a string");
            if (c == '\\') {
                // A string that never sets this flag is decoded later by taking its body as it
                // stands.
                escaped = true;
                ++i_;
                if (at_end()) return error_here("EOF while parsing a string");
                const char e = s_[i_++];
                switch (e) {
                    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
                    case 'u': {
                        auto first = hex4();
                        if (!first) return std::unexpected(first.error());
                        // A trailing surrogate must follow a leading one and never opens a pair on
                        // its own.
                        if (*first >= 0xDC00 && *first <= 0xDFFF) return error_here("lone trailing surrogate in hex escape");
                        if (*first >= 0xD800 && *first <= 0xDBFF) {
                            if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u')
                                return error_here("unexpected end of hex escape");
                            i_ += 2;
                            auto second = hex4();
                            if (!second) return std::unexpected(second.error());
                            if (*second < 0xDC00 || *second > 0xDFFF)
                                return error_here("lone leading surrogate in hex escape");
                        }
                        break;
                    }
                    // Any other letter after a backslash, such as "\x", is refused. The offset is
                    // the byte after that letter.
                    default: return std::unexpected(ReadError{"invalid escape", i_});
                }
                continue;
            }
            // utf8_step judges the multi-byte sequence starting at i_, and an invalid one is
            // refused before i_ moves.
            const Utf8Step step = utf8_step(s_, i_);
            if (!step.valid) return error_after("invalid unicode code point");
            i_ += step.length;
        }
    }

    // Reads exactly four digits, moving i_ past each one; it stops at the end of the text or at
    // the first non-hex byte.
    std::expected<unsigned, ReadError> hex4() {
        unsigned value = 0;
        for (int k = 0; k < 4; ++k) {
            if (at_end()) return error_here("EOF while parsing a string");
            const unsigned digit = hex_digit(s_[i_]);
            if (digit > 15) return error_after("invalid escape");
            value = value * 16 + digit;
            ++i_;
        }
        return value;
    }

    // The token of a container, opened now and closed by close().
    std::uint32_t open(Kind kind) {
        // The container's token is pushed before any of its children, with end and after set to 0
        // until close() fills them in.
        return tape_.push(Token{static_cast<std::uint32_t>(i_), 0, 0, kind, false});
    }
    void close(std::uint32_t index) {
        // `after` is taken once the last child is pushed, so the children's tokens lie between the
        // container's own index and `after`.
        tape_[index].end = static_cast<std::uint32_t>(i_);
        tape_[index].after = tape_.size();
    }

    std::expected<void, ReadError> array(int depth) {
        // The root is at depth 0, so at most kMaxDepth containers can nest. The one that would go
        // deeper is refused at its opening bracket, before any recursion.
        if (depth >= kMaxDepth) return error_after("recursion limit exceeded");
        const std::uint32_t index = open(Kind::Array);
        ++i_;
        skip_ws();
        // "[]" and "[ ]" close at once, without looking for a value.
        if (!at_end() && s_[i_] == ']') {
            ++i_;
            close(index);
            return {};
        }
        while (true) {
            if (auto item = value(depth + 1); !item) return item;
            skip_ws();
            if (at_end()) return error_here("EOF while parsing a list");
            if (s_[i_] == ',') {
                ++i_;
                skip_ws();
                // "[1,]" is refused at the bracket rather than being read as an empty item.
                if (!at_end() && s_[i_] == ']') return error_after("trailing comma");
                continue;
            }
            if (s_[i_] == ']') {
                ++i_;
                close(index);
                return {};
            }
            return error_after("expected `,` or `]`");
        }
    }

    std::expected<void, ReadError> object(int depth) {
        if (depth >= kMaxDepth) return error_after("recursion limit exceeded");
        // Each member pushes a Key token and then its value's tokens. Keys and values therefore
        // alternate among the children, which is what child_count and node_to_json rely on.
        // Duplicate keys are not refused here.
        const std::uint32_t index = open(Kind::Object);
        ++i_;
        skip_ws();
        if (!at_end() && s_[i_] == '}') {
            ++i_;
            close(index);
            return {};
        }
        while (true) {
            skip_ws();
            if (at_end()) return error_here("EOF while parsing an object");
            // "{1:2}" is refused: a key must start with a quote.
            if (s_[i_] != '"') return error_after("key must be a string");
            if (auto key = string(Kind::Key); !key) return key;
            skip_ws();
            if (at_end()) return error_here("EOF while parsing an object");
            if (s_[i_] != ':') return error_after("expected `:`");
            ++i_;
            if (auto item = value(depth + 1); !item) return item;
            skip_ws();
            if (at_end()) return error_here("EOF while parsing an object");
            if (s_[i_] == ',') {
                ++i_;
                skip_ws();
                if (!at_end() && s_[i_] == '}') return error_after("trailing comma");
                continue;
            }
            if (s_[i_] == '}') {
                ++i_;
                close(index);
                return {};
            }
            return error_after("expected `,` or `}`");
        }
    }

    std::string_view s_;
    Tape& tape_;
    // The byte offset of the next unread character; it only moves forward.
    std::size_t i_ = 0;
};

std::string with_position(std::string_view text, const ReadError& error) {
    // An error with no offset is shown as its text alone.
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
    switch (n.kind()) {
        case Kind::Null: return Json(nullptr);
        case Kind::Bool: return Json(n.boolean());
        case Kind::Unsigned: return Json(n.unsigned_value());
        case Kind::Signed: return Json(n.signed_value());
        case Kind::Float: return Json(n.float_value());
        case Kind::String:
        case Kind::Key: return Json(n.text());
        case Kind::Array: {
            Json list = Json::array();
            for (Node item = n.first_child(); item.index() != n.children_end(); item = item.next())
                list.push_back(node_to_json(item));
            return list;
        }
        case Kind::Object: {
            // A duplicate key inside a kept raw value: the last one wins, as everywhere else in JSON.
            Json object = Json::object();
            // A key's next() is its value, and the value's next() is the following key.
            for (Node key = n.first_child(); key.index() != n.children_end();) {
                const Node value = key.next();
                object[key.text()] = node_to_json(value);
                key = value.next();
            }
            return object;
        }
    }
    // Reached only by a kind outside the listed ones.
    return Json(nullptr);
}

// Shared by the 32- and 64-bit unsigned fields. `out` is written only on success.
template <class U>
ReadStatus read_unsigned(const Reader& r, const Node& n, U& out, std::string_view expected) {
    if (n.kind() == Kind::Unsigned && n.unsigned_value() <= std::numeric_limits<U>::max()) {
        out = static_cast<U>(n.unsigned_value());
        return {};
    }
    // An integer that does not fit the field, such as 4294967296 for 32 bits, is an "invalid
    // value" rather than an "invalid type".
    if (n.kind() == Kind::Unsigned)
        return r.error(n.end(), "invalid value: integer `" + std::to_string(n.unsigned_value()) + "`, expected " +
                                    std::string(expected));
    // A Signed value is always negative, so any Signed value is out of range here.
    if (n.kind() == Kind::Signed)
        return r.error(n.end(), "invalid value: integer `" + std::to_string(n.signed_value()) + "`, expected " +
                                    std::string(expected));
    return r.invalid_type(n, expected);
}

}  // namespace

std::uint32_t Tape::push(const Token& token) {
    // A new chunk of kChunkMask + 1 tokens is added whenever the size reaches a multiple of that
    // count. Because earlier chunks never move, tokens already on the tape keep their place. The
    // slots are left unset until they are written.
    if ((size_ & kChunkMask) == 0) chunks_.push_back(std::make_unique_for_overwrite<Token[]>(kChunkMask + 1));
    (*this)[size_] = token;
    // The index of the pushed token, which open() keeps so that close() can fill the token in
    // later.
    return size_++;
}

// The parser left only "true" or "false" here, so the first byte decides.
bool Node::boolean() const { return doc_->text[begin()] == 't'; }

std::uint64_t Node::unsigned_value() const {
    const std::string_view digits = doc_->text.substr(begin(), end() - begin());
    std::uint64_t value = 0;
    // "-0" is the one negative text of an unsigned value.
    if (!digits.starts_with('-')) std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

std::int64_t Node::signed_value() const {
    const std::string_view digits = doc_->text.substr(begin(), end() - begin());
    std::int64_t value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

// The parser refuses texts that parse_float rejects, so the 0.0 fallback does not arise for a
// token the parser made.
double Node::float_value() const {
    return parse_float(doc_->text.substr(begin(), end() - begin())).value_or(0.0);
}

std::string Node::text() const {
    // A new string is decoded from the text on every call; nothing is cached.
    return decode_string(doc_->text.substr(begin(), end() - begin()), token().escaped);
}

std::size_t Node::child_count() const {
    std::size_t count = 0;
    for (Node child = first_child(); child.index() != children_end(); child = child.next()) ++count;
    // An object counts its keys and values as separate children, so for example {"a":1,"b":2}
    // gives 4 tokens and a count of 2.
    return kind() == Kind::Object ? count / 2 : count;
}

std::unexpected<ReadError> Reader::invalid_type(const Node& found, std::string_view expected) const {
    // Placed at the end of the found value, for example "invalid type: string \"x\", expected a
    // boolean".
    return error(found.end(), "invalid type: " + describe(found) + ", expected " + std::string(expected));
}

std::string describe(const Node& n) {
    switch (n.kind()) {
        case Kind::Null: return "null";
        case Kind::Bool: return n.boolean() ? "boolean `true`" : "boolean `false`";
        case Kind::Unsigned: return "integer `" + std::to_string(n.unsigned_value()) + "`";
        case Kind::Signed: return "integer `" + std::to_string(n.signed_value()) + "`";
        case Kind::Float: return "floating point `" + float_text(n.float_value()) + "`";
        case Kind::String:
        // The text shown is decoded, with escapes resolved and quotes added back.
        case Kind::Key: return "string \"" + n.text() + "\"";
        case Kind::Array: return "sequence";
        case Kind::Object: return "map";
    }
    return "null";
}

ReadStatus read_scalar(const Reader& r, const Node& n, std::string& out) {
    // Only a String token is taken here; a Key token is refused as well. `out` is left as it was
    // on failure.
    if (n.kind() != Kind::String) return r.invalid_type(n, "a string");
    out = n.text();
    return {};
}

ReadStatus read_scalar(const Reader& r, const Node& n, bool& out) {
    if (n.kind() != Kind::Bool) return r.invalid_type(n, "a boolean");
    out = n.boolean();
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
    if (n.kind() == Kind::Signed) {
        out = n.signed_value();
        return {};
    }
    if (n.kind() == Kind::Unsigned) {
        // An Unsigned value up to 9223372036854775807 is taken, and anything larger is refused.
        // "-0" is Unsigned, so it reads as 0.
        if (n.unsigned_value() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return r.error(n.end(), "invalid value: integer `" + std::to_string(n.unsigned_value()) + "`, expected " +
                                        std::string(expected));
        out = static_cast<std::int64_t>(n.unsigned_value());
        return {};
    }
    return r.invalid_type(n, expected);
}

ReadStatus read_scalar(const Reader&, const Node& n, Json& out) {
    // Every kind converts, so this read never fails.
    out = node_to_json(n);
    return {};
}

std::string ParsedText::located(const ReadError& error) const { return with_position(text(), error); }

Status ParsedText::check_rest() const {
    // Resume where the value ended.
    const std::string_view s = text();
    // end() is the offset just past the root's last byte.
    std::size_t at = root().end();
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r')) ++at;
    // at + 1 counts the offending byte as read, as error_after does. For example "{} x" reports
    // column 4.
    if (at < s.size()) return fail(with_position(s, ReadError{"trailing characters", at + 1}));
    return {};
}

namespace {

Result<ParsedText> parse_into(std::unique_ptr<Document> doc) {
    // Offsets and token numbers are 32-bit.
    if (doc->text.size() >= std::numeric_limits<std::uint32_t>::max()) return fail("document too large");
    Parser parser(doc->text, doc->tape);
    // Only the root value is parsed. Text after it is left for check_rest.
    if (auto root = parser.value(0); !root) return fail(with_position(doc->text, root.error()));
    return ParsedText{std::move(doc)};
}

}  // namespace

Result<ParsedText> parse_text(std::string_view text) {
    // A leading three-byte mark is dropped before the size check and before parsing.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // json_size_error's message, when it has one, is the refusal itself; no token is made.
    if (auto too_large = json_size_error(text)) return fail(std::move(*too_large));
    auto doc = std::make_unique<Document>();
    doc->text = text;
    return parse_into(std::move(doc));
}

ParsedText node_from_json(const Json& value) {
    // The value's own JSON text, parsed as any other: the writer never makes a text the parser
    // refuses (invalid UTF-8 is replaced, a value that is no JSON at all reads as null).
    auto doc = std::make_unique<Document>();
    // The text is written compact (indent -1), with invalid UTF-8 replaced instead of thrown. A
    // discarded value becomes "null".
    doc->owned = value.is_discarded() ? "null" : value.dump(-1, ' ', false, Json::error_handler_t::replace);
    doc->text = doc->owned;
    auto parsed = parse_into(std::move(doc));
    if (parsed) return std::move(*parsed);
    // If the written text is refused anyway (deeper than the nesting limit, for one), the result
    // is a document holding just null.
    auto fallback = std::make_unique<Document>();
    fallback->owned = "null";
    fallback->text = fallback->owned;
    return std::move(*parse_into(std::move(fallback)));
}

}  // namespace record_detail
