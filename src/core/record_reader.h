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

// One parsed JSON value. Text input keeps every object member in order, duplicates included, and the
// byte offsets that the error positions are made from.
struct Node {
    enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::uint64_t unsigned_value = 0;
    std::int64_t signed_value = 0;  // only negative values
    double float_value = 0;
    std::string text;                  // String
    std::vector<Node> items;           // Array elements, or Object member values
    std::vector<std::string> keys;     // Object member keys, parallel to items
    std::vector<std::size_t> key_ends; // offset just after each key's closing quote
    std::size_t begin = 0;             // offset of the first byte
    std::size_t end = 0;               // offset just after the last byte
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

// "<found>" of the error texts: "null", "boolean `true`", "integer `5`", "floating point `1.5`",
// string "x", "sequence", "map".
std::string describe(const Node& node);

ReadStatus read_scalar(const Reader& r, const Node& n, std::string& out);
ReadStatus read_scalar(const Reader& r, const Node& n, bool& out);
ReadStatus read_scalar(const Reader& r, const Node& n, std::uint32_t& out);
ReadStatus read_scalar(const Reader& r, const Node& n, std::uint64_t& out);
ReadStatus read_scalar(const Reader& r, const Node& n, std::int64_t& out);
ReadStatus read_scalar(const Reader& r, const Node& n, Json& out);

// A JSON text parsed up to the end of its first value.
struct ParsedText {
    std::string_view text;  // after a byte-order mark, if there was one
    Node root;
    // The error text with " at line L column C" appended when it has a place.
    std::string located(const ReadError& error) const;
    // Only white space may follow the value: otherwise "trailing characters".
    Status check_rest() const;
};
Result<ParsedText> parse_text(std::string_view text);
Node node_from_json(const Json& value);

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
    if (n.kind == Node::Kind::Object) {
        std::vector<bool> seen(count, false);
        for (std::size_t m = 0; m < n.keys.size(); ++m) {
            const auto index = spec.find(n.keys[m]);
            if (!index) continue;
            if (seen[*index]) return r.error(n.key_ends[m], "duplicate field `" + n.keys[m] + "`");
            seen[*index] = true;
            if (auto read = spec.fields[*index].read(r, n.items[m], out); !read) return read;
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (seen[i]) continue;
            const FieldSpec<T>& field = spec.fields[i];
            if (!field.object_fill) return r.error(n.end, "missing field `" + std::string(field.key) + "`");
            field.object_fill(out, r.context);
        }
        return {};
    }
    if (n.kind == Node::Kind::Array) {
        for (std::size_t i = 0; i < count; ++i) {
            const FieldSpec<T>& field = spec.fields[i];
            if (i < n.items.size()) {
                if (auto read = field.read(r, n.items[i], out); !read) return read;
            } else if (field.array_fill) {
                field.array_fill(out, r.context);
            } else {
                return r.error(n.end, "invalid length " + std::to_string(i) + ", expected struct " +
                                          std::string(spec.name) + " with " + std::to_string(count) +
                                          " elements");
            }
        }
        if (n.items.size() > count) {
            if (r.from_text) return r.error(n.items[count].begin + 1, "trailing characters");
            return r.error(n.end, "invalid length " + std::to_string(n.items.size()) +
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
        if (n.kind == Node::Kind::Null) {
            out.reset();
            return {};
        }
        typename V::value_type value{};
        if (auto read = read_value(r, n, value); !read) return read;
        out = std::move(value);
        return {};
    } else if constexpr (is_name_map<V>::value) {
        // An object keyed by names; a name given twice keeps its last value.
        if (n.kind != Node::Kind::Object) return r.invalid_type(n, "a map");
        V map;
        for (std::size_t i = 0; i < n.keys.size(); ++i) {
            typename V::mapped_type value{};
            if (auto read = read_value(r, n.items[i], value); !read) return read;
            map.insert_or_assign(n.keys[i], std::move(value));
        }
        out = std::move(map);
        return {};
    } else if constexpr (is_vector<V>::value) {
        if (n.kind != Node::Kind::Array) return r.invalid_type(n, "a sequence");
        V list;
        list.reserve(n.items.size());
        for (const Node& item : n.items) {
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
    if (auto read = record_detail::read_value(reader, parsed->root, value); !read)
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
    const record_detail::Node root = record_detail::node_from_json(value);
    const record_detail::Reader reader{context, false};
    T out{};
    if (auto read = record_detail::read_value(reader, root, out); !read) return fail(std::move(read.error().text));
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
