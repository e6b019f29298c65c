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

// What the page is handed as a data URL as it stands must read as the bytes the launcher measured:
// only a Base64 data URL in the one form whose reading no browser rule changes.
TEST(DataUrl, Base64BytesOnlyFromABase64DataUrl) {
    struct Case {
        std::string url;
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {"data:image/png;base64,Zm9v", "foo"},
        {"DATA:IMAGE/PNG;BASE64,Zm9v", "foo"},
        {"data:;base64,Zm8=", "fo"},
        {"data:image/png;charset=x;base64,Zm9v", "foo"},
        {"data:image/png; base64 ,Zm9v", "foo"},  // spaces around the mark, as browsers take them
        {"data:video/webm;base64,", ""},
        {"data:image/png,Zm9v", std::nullopt},                // not Base64: read as the text itself
        {"data:image/png,%42%4D%3E", std::nullopt},           // percent-encoded bytes
        {"data:image/png;base64,%5A%6D%39%76", std::nullopt}, // percent-encoded Base64
        {"data:image/png;base64,Zm9v,Zg==", std::nullopt},    // a second comma
        {"data:image/png;base64,Zm 9v", std::nullopt},        // white space inside
        {"data:image/png;base64,Zm9", std::nullopt},          // not canonical
        {"data:image/png;base64x,Zm9v", std::nullopt},
        {"data:image/png;x-base64,Zm9v", std::nullopt},
        {"image/png;base64,Zm9v", std::nullopt},              // no scheme
        {" data:image/png;base64,Zm9v", std::nullopt},
        {"https://velmoran.net/x.png", std::nullopt},
        {"data:image/png;base64Zm9v", std::nullopt},          // no comma
        {"data:" + std::string(1100, 'x') + ";base64,Zm9v", std::nullopt},  // a header of kilobytes
    };
    for (const auto& c : cases) EXPECT_EQ(base64_data_url_bytes(c.url), c.bytes) << c.url.substr(0, 60);
}
