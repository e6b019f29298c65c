// The reader core with the field kinds the store records do not use: 64-bit numbers, lists of texts,
// raw JSON members, members left out when absent.
#include "core/record_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Its two fields in this order give the "struct Part with 2 elements" in the errors. An array such
// as ["q"] fills them by position, and the missing count reads as absent.
struct Part {
    std::string id;
    std::optional<std::uint32_t> count;

    bool operator==(const Part&) const = default;
};

// The seven fields match "struct Probe with 7 elements". The defaulted == lets the round trip
// compare whole records.
struct Probe {
    std::uint64_t size = 0;
    std::int64_t delta = 0;
    std::vector<std::string> tags;
    std::vector<Part> parts;
    std::optional<Part> main;
    Json extra;
    std::optional<std::string> note;

    bool operator==(const Probe&) const = default;
};

}  // namespace

// id is required. count may be missing or null, reads as nullopt, and is written back as null.
template <>
const RecordSpec<Part>& record_spec<Part>() {
    static const RecordSpec<Part> spec{"Part", {
        required("id", &Part::id),
        optional_field("count", &Part::count),
    }};
    return spec;
}

// Defaulted fields take the given value when their member is absent, so a missing delta reads as
// -5 and missing tags as {"x"}. main is written as null when absent, but note, being left out when
// absent, is not written at all.
template <>
const RecordSpec<Probe>& record_spec<Probe>() {
    static const RecordSpec<Probe> spec{"Probe", {
        required("size", &Probe::size),
        defaulted("delta", &Probe::delta, std::int64_t{-5}),
        defaulted("tags", &Probe::tags, std::vector<std::string>{"x"}),
        defaulted("parts", &Probe::parts, std::vector<Part>()),
        optional_field("main", &Probe::main),
        defaulted("extra", &Probe::extra, Json()),
        optional_field("note", &Probe::note).left_out_when_absent(),
    }};
    return spec;
}

namespace {

// probe_text parses the text itself, so its errors end with "at line L column C". probe_value
// parses with Json::parse first, so its errors carry no place.
Result<Probe> probe_text(std::string_view text) { return read_record_text<Probe>(text, ReadContext{}); }
Result<Probe> probe_value(const std::string& text) { return read_record_value<Probe>(Json::parse(text), ReadContext{}); }

}  // namespace

// The largest uint64 and INT64_MIN must keep every digit through reading and writing, which a
// double could not hold.
TEST(RecordReader, ReadsEveryFieldKindAndWritesItBack) {
    const std::string text =
        R"({"size":18446744073709551615,"delta":-9223372036854775808,"tags":["a","б"],)"
        R"("parts":[{"id":"p","count":3},["q"]],"main":{"id":"m","count":null},)"
        R"("extra":{"z":[1,2.5,{"k":null}],"a":true},"note":"n"})";
    auto read = probe_text(text);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->size, 18446744073709551615u);
    EXPECT_EQ(read->delta, INT64_MIN);
    EXPECT_EQ(read->tags, (std::vector<std::string>{"a", "б"}));
    EXPECT_EQ(read->parts, (std::vector<Part>{{"p", 3u}, {"q", std::nullopt}}));
    EXPECT_EQ(read->main, (Part{"m", std::nullopt}));
    // The raw member keeps its member order.
    EXPECT_EQ(dump_compact(read->extra), R"({"z":[1,2.5,{"k":null}],"a":true})");

    // Fields are written in spec order. Parts that were read from arrays come back as objects.
    const Json written = record_to_json(*read);
    EXPECT_EQ(dump_compact(written),
              R"({"size":18446744073709551615,"delta":-9223372036854775808,"tags":["a","б"],)"
              R"("parts":[{"id":"p","count":3},{"id":"q","count":null}],"main":{"id":"m","count":null},)"
              R"("extra":{"z":[1,2.5,{"k":null}],"a":true},"note":"n"})");
    // Reading the written JSON again must give an equal record, which closes the round trip.
    auto again = read_record_value<Probe>(written, ReadContext{});
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(*again, *read);

    // Defaults, and a member left out when absent.
    auto minimal = probe_value(R"({"size":1})");
    ASSERT_TRUE(minimal.has_value()) << minimal.error();
    EXPECT_EQ(minimal->delta, -5);
    EXPECT_EQ(minimal->tags, std::vector<std::string>{"x"});
    EXPECT_TRUE(minimal->extra.is_null());
    // main, being absent, still appears as null, while note is missing from the output.
    EXPECT_EQ(dump_compact(record_to_json(*minimal)),
              R"({"size":1,"delta":-5,"tags":["x"],"parts":[],"main":null,"extra":null})");
}

// The column is the last character of the offending value. In {"size":-1} the -1 ends at column
// 10, and in {"size":1,"main":{}} the closing brace of main sits at column 19.
// 18446744073709551616 is one past the uint64 range, so it is read as a floating point number.
TEST(RecordReader, NumberAndListErrors) {
    struct Case {
        std::string input;
        std::string text_error;  // read from the parsed value: the same text without the place
    };
    const Case cases[] = {
        {R"({"size":-1})", "invalid value: integer `-1`, expected a 64-bit unsigned integer at line 1 column 10"},
        {R"({"size":1.5})", "invalid type: floating point `1.5`, expected a 64-bit unsigned integer at line 1 column 11"},
        {R"({"size":18446744073709551616})",
         "invalid type: floating point `18446744073709551616.0`, expected a 64-bit unsigned integer at line 1 column 28"},
        {R"({"size":1,"delta":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected a 64-bit signed integer at line 1 column 37"},
        {R"({"size":1,"delta":true})", "invalid type: boolean `true`, expected a 64-bit signed integer at line 1 column 22"},
        {R"({"size":1,"tags":"a"})", "invalid type: string \"a\", expected a sequence at line 1 column 20"},
        {R"({"size":1,"tags":["a",2]})", "invalid type: integer `2`, expected a string at line 1 column 23"},
        {R"({"size":1,"parts":[{"id":"p","count":4294967296}]})",
         "invalid value: integer `4294967296`, expected a 32-bit unsigned integer at line 1 column 47"},
        {R"({"size":1,"parts":[[]]})", "invalid length 0, expected struct Part with 2 elements at line 1 column 21"},
        {R"({"size":1,"main":[]})", "invalid length 0, expected struct Part with 2 elements at line 1 column 19"},
        {R"({"size":1,"main":{}})", "missing field `id` at line 1 column 19"},
        {R"({"size":1,"main":{"id":"a"},"main":null})", "duplicate field `main` at line 1 column 34"},
        {R"([])", "invalid length 0, expected struct Probe with 7 elements at line 1 column 2"},
        {R"(true)", "invalid type: boolean `true`, expected struct Probe at line 1 column 4"},
    };
    for (const auto& c : cases) {
        auto text = probe_text(c.input);
        ASSERT_FALSE(text.has_value()) << c.input;
        EXPECT_EQ(text.error(), c.text_error) << c.input;
        if (c.input.find("\"main\":{\"id\":\"a\"},\"main\"") != std::string::npos) continue;  // one key in a value
        auto value = probe_value(c.input);
        ASSERT_FALSE(value.has_value()) << c.input;
        // The value path must give the same message with everything from its last " at line " cut
        // off.
        EXPECT_EQ(value.error(), c.text_error.substr(0, c.text_error.rfind(" at line "))) << c.input;
    }
}

TEST(RecordReader, NumbersBeyondADoubleAndLoneSurrogates) {
    const std::pair<std::string, std::string> cases[] = {
        // Past the largest double is out of range; below the smallest it reads as zero.
        {R"({"size":1e400})", "number out of range at line 1 column 13"},
        {R"({"size":-1e400})", "number out of range at line 1 column 14"},
        {R"({"size":1e-400})", "invalid type: floating point `0.0`, expected a 64-bit unsigned integer at line 1 column 14"},
        {R"({"size":1,"tags":["\udc00"]})", "lone trailing surrogate in hex escape at line 1 column 25"},
        {R"({"size":1,"tags":["\ud800\u0041"]})", "lone leading surrogate in hex escape at line 1 column 31"},
    };
    for (const auto& [input, error] : cases) {
        auto text = probe_text(input);
        ASSERT_FALSE(text.has_value()) << input;
        EXPECT_EQ(text.error(), error) << input;
    }
}

TEST(RecordReader, SyntaxErrorsNeverCrash) {
    const std::string cases[] = {
        "{", "[", R"({"size")", R"({"size":})", R"({"size":1,})", R"({size:1})", "[1,]", "01", "-", "1.", "1e",
        "tru", "nul", "\"abc", "\"\\x\"", "\"\\u12\"", "\"\\udc00\"", "\"a\tb\"", "\xEF\xBB", "1e999",
    };
    for (const auto& c : cases) {
        auto read = probe_text(c);
        EXPECT_FALSE(read.has_value()) << c;
        if (!read) {
            EXPECT_NE(read.error().find(" at line 1 column "), std::string::npos) << read.error();
        }
    }
    // Deep nesting stops at a fixed depth instead of exhausting the stack.
    const std::string deep = R"({"size":1,"extra":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    // Inside extra, 100000 open brackets must stop at the nesting limit and not recurse to the
    // end.
    auto read = probe_text(deep);
    ASSERT_FALSE(read.has_value());
    EXPECT_TRUE(read.error().starts_with("recursion limit exceeded")) << read.error();
}

TEST(RecordReader, DecodesEscapes) {
    auto read = probe_text(R"({"size":0,"tags":["\u0041\u00e9\u0416\ud83d\ude00\/\n"]})");
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->tags[0], "A\xC3\xA9\xD0\x96\xF0\x9F\x98\x80/\n");
}

TEST(RecordReader, LongDocumentsReadWholeAndPlaceTheirErrors) {
    // Enough values to fill many chunks of the parser's tape, texts with and without escapes.
    std::string text = R"({"size":7,"tags":[)";
    std::vector<std::string> tags;
    std::vector<Part> parts;
    for (int i = 0; i < 20000; ++i) {
        // Every third tag carries an escape, so escaped and plain texts alternate across the whole
        // list.
        text += i % 3 == 0 ? "\"t\\u00e9" + std::to_string(i) + "\"," : "\"t" + std::to_string(i) + "\",";
        tags.push_back(i % 3 == 0 ? "t\xC3\xA9" + std::to_string(i) : "t" + std::to_string(i));
    }
    text.back() = ']';
    text += R"(,"parts":[)";
    for (std::uint32_t i = 0; i < 5000; ++i) {
        // Odd parts are objects with members in reverse spec order, and even parts are positional
        // arrays. This checks both forms and that member order does not matter.
        text += i % 2 ? R"({"count":)" + std::to_string(i) + R"(,"id":"p"})" : R"(["p",)" + std::to_string(i) + "]";
        text += ',';
        parts.push_back({"p", i});
    }
    text.back() = ']';
    text += R"(,"extra":{"deep":[[[{"x":"\"quoted\""}]]],"n":-0.5}})";

    auto read = probe_text(text);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->tags, tags);
    EXPECT_EQ(read->parts, parts);
    EXPECT_EQ(dump_compact(read->extra), R"({"deep":[[[{"x":"\"quoted\""}]]],"n":-0.5})");

    // The last part broken: the error names its place in the long line.
    const std::string broken = text.substr(0, text.rfind("\"p\"}]")) + "7}]" + text.substr(text.rfind("\"p\"}]") + 5);
    auto refused = probe_text(broken);
    ASSERT_FALSE(refused.has_value());
    // The column is the 1-based position of the 7 in the single long line.
    const std::size_t column = broken.rfind("7}]") + 1;
    EXPECT_EQ(refused.error(), "invalid type: integer `7`, expected a string at line 1 column " + std::to_string(column));
}
