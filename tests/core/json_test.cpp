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
