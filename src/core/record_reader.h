// Records and their JSON forms: one field table per record drives the writer and the strict readers.
//
// A record's table is an explicit specialisation of record_spec<T>() in the record's own .cpp, declared
// in its header next to the record:
//
//     template <> const RecordSpec<AuthState>& record_spec<AuthState>();
//
// Reading follows fixed rules that the page and stored files rely on:
// - object form: members in any order, keys matched exactly, unknown keys skipped whole, a known key
//   given twice is "duplicate field `k`" (text only: an in-memory value holds each key once), after the
//   last member a required field that did not occur is "missing field `k`", the others take their
//   object-form default (computed at that moment) or become absent;
// - array form: the field values in declaration order; an array that ends early gives the remaining
//   fields their array-form default, and the first one without such a default fails with
//   "invalid length i, expected struct X with n elements"; too many elements fail;
// - any other value where a record stands: "invalid type: <found>, expected struct X".
// Texts read from JSON text end with " at line L column C".
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <map>
#include <memory>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "core/memory_query.h"

// What a reader needs to compute defaults at read time (the memory tier asks the machine).
struct ReadContext {
    MemoryQuery memory;
};
// A context without a machine: defaults that would ask for the installed memory take the fallback
// figure. Callers that read settings pass the platform's query (platform/memory.h).

namespace record_detail {

enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object, Key };

// A parsed JSON text is a tape: one 16-byte token per value and per object key, in document order,
// each pointing back into the text. Numbers and strings are read from the text only when a field
// asks for them, so a document costs little more than its text while it is read.
struct Token {
    std::uint32_t begin = 0;  // offset of the first byte (a string's opening quote)
    std::uint32_t end = 0;    // offset just after the last byte
    std::uint32_t after = 0;  // index of the token after this value and everything inside it
    Kind kind = Kind::Null;
    bool escaped = false;     // a string or key with a backslash in it
};

// Tokens in fixed-size chunks: growing never copies what is there, so the tape never needs twice
// its size on the way.
class Tape {
public:
    std::uint32_t push(const Token& token);
    Token& operator[](std::uint32_t index) { return chunks_[index >> kChunkBits][index & kChunkMask]; }
    const Token& operator[](std::uint32_t index) const { return chunks_[index >> kChunkBits][index & kChunkMask]; }
    std::uint32_t size() const { return size_; }

private:
    static constexpr unsigned kChunkBits = 12;
    static constexpr std::uint32_t kChunkMask = (1u << kChunkBits) - 1;
    std::vector<std::unique_ptr<Token[]>> chunks_;
    std::uint32_t size_ = 0;
};

// The text and its tape. The text is the caller's, or owned here for a document made from an
// in-memory value.
struct Document {
    std::string owned;
    std::string_view text;
    Tape tape;
};

// One value of a document (a view: cheap to copy, valid while the document lives).
class Node {
public:
    using Kind = record_detail::Kind;
    Node(const Document* doc, std::uint32_t index) : doc_(doc), index_(index) {}

    Kind kind() const { return token().kind; }
    std::size_t begin() const { return token().begin; }
    std::size_t end() const { return token().end; }
    std::uint32_t index() const { return index_; }

    bool boolean() const;
    std::uint64_t unsigned_value() const;
    std::int64_t signed_value() const;  // only negative values
    double float_value() const;
    std::string text() const;           // a String's or Key's decoded text

    // Children in order: an array's elements; an object's keys, each followed by its value. A child
    // leads to the next one through next(); the last one's next() has the index children_end().
    Node first_child() const { return {doc_, index_ + 1}; }
    std::uint32_t children_end() const { return token().after; }
    Node next() const { return {doc_, token().after}; }
    std::size_t child_count() const;

private:
    const Token& token() const { return doc_->tape[index_]; }
    const Document* doc_;
    std::uint32_t index_;
};

struct ReadError {
    std::string text;
    std::optional<std::size_t> at;  // offset where reading stopped; only for text input
};
using ReadStatus = std::expected<void, ReadError>;

struct Reader {
    const ReadContext& context;
    bool from_text;

    std::unexpected<ReadError> error(std::size_t at, std::string text) const {
        return std::unexpected(ReadError{std::move(text), from_text ? std::optional(at) : std::nullopt});
    }
    std::unexpected<ReadError> invalid_type(const Node& found, std::string_view expected) const;
};

// A JSON text parsed up to the end of its first value.
struct ParsedText {
    std::unique_ptr<Document> doc;  // held apart, so that nodes stay valid when this moves

    Node root() const { return {doc.get(), 0}; }
    std::string_view text() const { return doc->text; }
    // The error text with " at line L column C" appended when it has a place.
    std::string located(const ReadError& error) const;
    // Only white space may follow the value: otherwise "trailing characters".
    Status check_rest() const;
};
// Fails with the parser's text and its place; a text past kJsonMaxBytes is refused (core/json.h).
Result<ParsedText> parse_text(std::string_view text);
// The same tape for an in-memory value (its positions mean nothing).
ParsedText node_from_json(const Json& value);

// "<found>" of the error texts: "null", "boolean `true`", "integer `5`", "floating point `1.5`",
// string "x", "sequence", "map".
std::string describe(const Node& node);
inline std::string describe(const ParsedText& document) { return describe(document.root()); }

ReadStatus read_scalar(const Reader& r, const Node& n, std::string& out);
ReadStatus read_scalar(const Reader& r, const Node& n, bool& out);
ReadStatus read_scalar(const Reader& r, const Node& n, std::uint32_t& out);
ReadStatus read_scalar(const Reader& r, const Node& n, std::uint64_t& out);
ReadStatus read_scalar(const Reader& r, const Node& n, std::int64_t& out);
ReadStatus read_scalar(const Reader& r, const Node& n, Json& out);

template <class V> struct is_optional : std::false_type {};
template <class V> struct is_optional<std::optional<V>> : std::true_type {};
template <class V> struct is_vector : std::false_type {};
template <class V, class A> struct is_vector<std::vector<V, A>> : std::true_type {};
template <class V> struct is_name_map : std::false_type {};
template <class V, class C, class A> struct is_name_map<std::map<std::string, V, C, A>> : std::true_type {};

template <class V>
constexpr bool is_scalar_v = std::is_same_v<V, std::string> || std::is_same_v<V, bool> ||
                             std::is_same_v<V, std::uint32_t> || std::is_same_v<V, std::uint64_t> ||
                             std::is_same_v<V, std::int64_t> || std::is_same_v<V, Json>;

}  // namespace record_detail

// One field of a record: its key, how its value is read and written, and what a missing key gives in
// either form (an empty fill means the field is required there).
template <class T>
struct FieldSpec {
    using Fill = std::function<void(T&, const ReadContext&)>;

    std::string_view key;
    std::function<record_detail::ReadStatus(const record_detail::Reader&, const record_detail::Node&, T&)> read;
    std::function<Json(const T&)> write;
    std::function<bool(const T&)> absent;  // optionals only
    bool omit_when_absent = false;
    Fill object_fill;
    Fill array_fill;

    // The array form has no default for this field: an array that ends before it fails.
    FieldSpec no_array_default() && {
        array_fill = nullptr;
        return std::move(*this);
    }
    // The writer leaves the member out instead of writing null (optionals only).
    FieldSpec left_out_when_absent() && {
        omit_when_absent = true;
        return std::move(*this);
    }
};

template <class T>
struct RecordSpec {
    std::string_view name;  // "Settings": the texts say "struct Settings"
    std::vector<FieldSpec<T>> fields;

    // The position of the field with exactly this key.
    std::optional<std::size_t> find(std::string_view key) const {
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].key == key) return i;
        return std::nullopt;
    }
};

// Specialised once per record, in the record's own .cpp.
template <class T>
const RecordSpec<T>& record_spec();

namespace record_detail {

template <class V>
ReadStatus read_value(const Reader& r, const Node& n, V& out);
template <class V>
Json write_value(const V& value);

template <class T>
ReadStatus read_record(const Reader& r, const Node& n, T& out) {
    const RecordSpec<T>& spec = record_spec<T>();
    const std::size_t count = spec.fields.size();
    if (n.kind() == Node::Kind::Object) {
        std::vector<bool> seen(count, false);
        for (Node key = n.first_child(); key.index() != n.children_end();) {
            const Node value = key.next();
            const std::string name = key.text();
            if (const auto index = spec.find(name)) {
                if (seen[*index]) return r.error(key.end(), "duplicate field `" + name + "`");
                seen[*index] = true;
                if (auto read = spec.fields[*index].read(r, value, out); !read) return read;
            }
            key = value.next();
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (seen[i]) continue;
            const FieldSpec<T>& field = spec.fields[i];
            if (!field.object_fill) return r.error(n.end(), "missing field `" + std::string(field.key) + "`");
            field.object_fill(out, r.context);
        }
        return {};
    }
    if (n.kind() == Node::Kind::Array) {
        Node item = n.first_child();
        for (std::size_t i = 0; i < count; ++i) {
            const FieldSpec<T>& field = spec.fields[i];
            if (item.index() != n.children_end()) {
                if (auto read = field.read(r, item, out); !read) return read;
                item = item.next();
            } else if (field.array_fill) {
                field.array_fill(out, r.context);
            } else {
                return r.error(n.end(), "invalid length " + std::to_string(i) + ", expected struct " +
                                            std::string(spec.name) + " with " + std::to_string(count) +
                                            " elements");
            }
        }
        if (item.index() != n.children_end()) {
            if (r.from_text) return r.error(item.begin() + 1, "trailing characters");
            return r.error(n.end(), "invalid length " + std::to_string(n.child_count()) +
                                        ", expected fewer elements in array");
        }
        return {};
    }
    return r.invalid_type(n, "struct " + std::string(spec.name));
}

template <class V>
ReadStatus read_value(const Reader& r, const Node& n, V& out) {
    if constexpr (is_scalar_v<V>) {
        return read_scalar(r, n, out);
    } else if constexpr (is_optional<V>::value) {
        if (n.kind() == Node::Kind::Null) {
            out.reset();
            return {};
        }
        typename V::value_type value{};
        if (auto read = read_value(r, n, value); !read) return read;
        out = std::move(value);
        return {};
    } else if constexpr (is_name_map<V>::value) {
        // An object keyed by names; a name given twice keeps its last value.
        if (n.kind() != Node::Kind::Object) return r.invalid_type(n, "a map");
        V map;
        for (Node key = n.first_child(); key.index() != n.children_end();) {
            const Node item = key.next();
            typename V::mapped_type value{};
            if (auto read = read_value(r, item, value); !read) return read;
            map.insert_or_assign(key.text(), std::move(value));
            key = item.next();
        }
        out = std::move(map);
        return {};
    } else if constexpr (is_vector<V>::value) {
        if (n.kind() != Node::Kind::Array) return r.invalid_type(n, "a sequence");
        V list;
        list.reserve(n.child_count());
        for (Node item = n.first_child(); item.index() != n.children_end(); item = item.next()) {
            typename V::value_type value{};
            if (auto read = read_value(r, item, value); !read) return read;
            list.push_back(std::move(value));
        }
        out = std::move(list);
        return {};
    } else {
        return read_record(r, n, out);
    }
}

template <class V>
Json write_value(const V& value) {
    if constexpr (is_scalar_v<V>) {
        return Json(value);
    } else if constexpr (is_optional<V>::value) {
        return value ? write_value(*value) : Json(nullptr);
    } else if constexpr (is_name_map<V>::value) {
        Json object = Json::object();
        for (const auto& [name, item] : value) object[name] = write_value(item);
        return object;
    } else if constexpr (is_vector<V>::value) {
        Json list = Json::array();
        for (const auto& item : value) list.push_back(write_value(item));
        return list;
    } else {
        Json object = Json::object();
        for (const FieldSpec<V>& field : record_spec<V>().fields) {
            if (field.omit_when_absent && field.absent && field.absent(value)) continue;
            object[std::string(field.key)] = field.write(value);
        }
        return object;
    }
}

template <class T, class V>
FieldSpec<T> make_field(std::string_view key, V T::*member) {
    FieldSpec<T> field;
    field.key = key;
    field.read = [member](const Reader& r, const Node& n, T& record) { return read_value(r, n, record.*member); };
    field.write = [member](const T& record) { return write_value(record.*member); };
    return field;
}

}  // namespace record_detail

// A field that must be present in both forms.
template <class T, class V>
FieldSpec<T> required(std::string_view key, V T::*member) {
    return record_detail::make_field(key, member);
}

// A field with a default in both forms. make_default is a value, a function of no arguments, or a
// function of the ReadContext; it runs when the default is needed, not before.
template <class T, class V, class D>
FieldSpec<T> defaulted(std::string_view key, V T::*member, D make_default) {
    FieldSpec<T> field = record_detail::make_field(key, member);
    field.object_fill = [member, make_default](T& record, const ReadContext& context) {
        if constexpr (std::is_invocable_v<const D&, const ReadContext&>)
            record.*member = make_default(context);
        else if constexpr (std::is_invocable_v<const D&>)
            record.*member = make_default();
        else
            record.*member = make_default;
    };
    field.array_fill = field.object_fill;
    return field;
}

// An optional field: null or a missing key makes it absent, in both forms unless no_array_default().
template <class T, class V>
FieldSpec<T> optional_field(std::string_view key, std::optional<V> T::*member) {
    FieldSpec<T> field = record_detail::make_field(key, member);
    field.absent = [member](const T& record) { return !(record.*member).has_value(); };
    field.object_fill = [member](T& record, const ReadContext&) { (record.*member).reset(); };
    field.array_fill = field.object_fill;
    return field;
}

// Reads a whole JSON document as T (a record, an optional record, a list …). Only white space may
// follow the value.
//
// A UTF-8 byte-order mark at the start is accepted and skipped: some editors add one when a player
// touches "launcher.json" by hand, and rejecting it would throw the whole store away.
template <class T>
Result<T> read_record_text(std::string_view text, const ReadContext& context) {
    auto parsed = record_detail::parse_text(text);
    if (!parsed) return fail(std::move(parsed.error()));
    const record_detail::Reader reader{context, true};
    T value{};
    if (auto read = record_detail::read_value(reader, parsed->root(), value); !read)
        return fail(parsed->located(read.error()));
    if (auto rest = parsed->check_rest(); !rest) return fail(std::move(rest.error()));
    return value;
}

template <class T>
Result<T> read_record_text(std::string_view text) {
    return read_record_text<T>(text, ReadContext{});
}

// Reads an in-memory value as T; the texts carry no position.
template <class T>
Result<T> read_record_value(const Json& value, const ReadContext& context) {
    const record_detail::ParsedText document = record_detail::node_from_json(value);
    const record_detail::Reader reader{context, false};
    T out{};
    if (auto read = record_detail::read_value(reader, document.root(), out); !read)
        return fail(std::move(read.error().text));
    return out;
}

template <class T>
Result<T> read_record_value(const Json& value) {
    return read_record_value<T>(value, ReadContext{});
}

// The JSON form: members in declaration order, absent optionals as null unless left out.
template <class T>
Json record_to_json(const T& value) {
    return record_detail::write_value(value);
}
