#include "core/json.h"

#include <gtest/gtest.h>

// Replies are written with dump_compact; a plain string takes a short way there, which must give the
// very text the serializer gives.
TEST(JsonDump, StringsComeOutAsTheSerializerWritesThem) {
    const std::string texts[] = {
        "",
        "data:image/png;base64,iVBORw0KGgo+/=",
        "C:/Users/Игрок/фон.png",       // UTF-8 beyond ASCII
        "say \"hi\"",                    // quote
        "a\\b",                          // backslash
        "line\nnext\ttab\x01",          // control characters
        "del\x7f",                       // DEL
        "bad \xff\xfe utf-8",            // invalid UTF-8: replaced
        "sep \xE2\x80\xA8 sep",          // U+2028 stays as it is here (the bridge escapes it)
    };
    for (const auto& text : texts) {
        EXPECT_EQ(dump_compact(Json(text)), Json(text).dump(-1, ' ', false, Json::error_handler_t::replace)) << text;
    }
    EXPECT_EQ(dump_compact(Json("plain")), "\"plain\"");
    EXPECT_EQ(dump_compact(Json{{"a", "x\"y"}}), R"({"a":"x\"y"})");
}

namespace {

std::string nested(std::size_t depth, std::string_view inner = "0") {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

}  // namespace

// Brackets inside strings are text, whatever escapes come before their closing quote.
TEST(JsonLimits, NestingIsCountedOutsideStrings) {
    struct Case {
        std::string text;
        bool refused;
    };
    const Case cases[] = {
        {nested(kJsonMaxDepth), false},
        {nested(kJsonMaxDepth + 1), true},
        {"{\"a\":" + nested(kJsonMaxDepth - 1) + "}", false},
        {"{\"a\":" + nested(kJsonMaxDepth) + "}", true},
        {nested(kJsonMaxDepth, "\"[[[[{{{{\""), false},
        {nested(kJsonMaxDepth, "\"\\\"[[[[\""), false},   // an escaped quote does not end the string
        {nested(kJsonMaxDepth, "\"\\\\\",[]"), true},     // an escaped backslash does
        {std::string(100000, '['), true},                  // unterminated: refused before the parser sees it
        {nested(3) + nested(3) + nested(3), false},        // depth, not the number of brackets
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_nesting_error(c.text).has_value(), c.refused) << c.text.substr(0, 300);
        const auto parsed = parse_json_limited(c.text);
        if (c.refused) {
            ASSERT_FALSE(parsed);
            EXPECT_TRUE(parsed.error().starts_with("recursion limit exceeded at line 1 column ")) << parsed.error();
        }
    }
    EXPECT_EQ(json_nesting_error("[\n [\n  [1]\n ]\n]", 2), "recursion limit exceeded at line 3 column 3");
}

TEST(JsonLimits, ParseRefusesWhatIsTooLargeOrNotJson) {
    EXPECT_EQ(parse_json_limited("[1,2]", 5).value(), Json::array({1, 2}));
    EXPECT_EQ(parse_json_limited("[1, 2]", 5).error(), "JSON document too large (6 bytes, at most 5)");
    const auto broken = parse_json_limited("{\"a\":");
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("JSON error: ")) << broken.error();
    // The sorted value type takes the same limits.
    EXPECT_FALSE(parse_json_limited<nlohmann::json>(nested(kJsonMaxDepth + 1)));
    EXPECT_EQ(parse_json_limited<nlohmann::json>(R"({"b":1,"a":2})")->dump(), R"({"a":2,"b":1})");
}
