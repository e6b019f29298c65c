#include "core/base64.h"

#include <gtest/gtest.h>

TEST(Base64, RoundTripsEveryLengthAndByte) {
    std::string bytes;
    for (int i = 0; i < 300; ++i) {
        const std::string text = base64_encode(bytes);
        EXPECT_EQ(text.size() % 4, 0u);
        ASSERT_EQ(base64_decode(text), bytes) << i;
        bytes += static_cast<char>(i * 37 + 11);
    }
    EXPECT_EQ(base64_encode("\xfb\xff"), "+/8=");
    EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
    EXPECT_EQ(base64_encode(""), "");
}

TEST(Base64, DecodingIsStrict) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"Zm9v", true},      {"Zm8=", true},      {"Zg==", true},  {"", true},
        {"Zm9", false},      {"Zm8", false},      {"Zg=", false},  {"Zg", false},      // missing padding
        {"Zh==", false},     {"Zm9=", false},                                        // bits past the data
        {"Zm 9v", false},    {"Zm9v\n", false},   {"Zm\r\n9v", false},                // white space
        {"Zm-v", false},     {"Zm_v", false},     {"Zm9v====", false},               // other alphabet, extra "="
        {"Z=9v", false},     {"Zg==Zm9v", false}, {"=Zg=", false},
    };
    for (const auto& c : cases) EXPECT_EQ(base64_decode(c.text).has_value(), c.ok) << c.text;
}

TEST(DataUrl, PayloadIsBetweenTheFirstAndSecondComma) {
    EXPECT_EQ(make_data_url("image/png", "foo"), "data:image/png;base64,Zm9v");
    EXPECT_EQ(make_data_url("image/png", "fo"), "data:image/png;base64,Zm8=");
    EXPECT_EQ(make_data_url("video/webm", "f"), "data:video/webm;base64,Zg==");
    EXPECT_EQ(make_data_url("image/gif", ""), "data:image/gif;base64,");
    EXPECT_EQ(data_url_payload("data:image/png;base64,Zm9v"), "Zm9v");
    EXPECT_EQ(data_url_payload("data:image/png;base64,Zm9v,Zg=="), "Zm9v");
    EXPECT_EQ(data_url_payload("anything at all,Zm9v"), "Zm9v");
    EXPECT_EQ(data_url_payload("data:image/png;base64,"), "");
    EXPECT_EQ(data_url_payload("data:image/png;base64Zm9v"), std::nullopt);
}
