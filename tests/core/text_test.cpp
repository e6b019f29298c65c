#include "core/text.h"

#include <gtest/gtest.h>

TEST(Text, TrimsUnicodeWhiteSpace) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {" a b ", "a b"},
        {"\t\n\v\f\r" "x" "\r\n", "x"},
        {"\xC2\x85\xC2\xA0x\xE1\x9A\x80", "x"},                       // U+0085, U+00A0, U+1680
        {"\xE2\x80\x80\xE2\x80\x8Ax\xE2\x80\xA8\xE2\x80\xA9", "x"},   // U+2000, U+200A, U+2028, U+2029
        {"\xE2\x80\xAFx\xE2\x81\x9F\xE3\x80\x80", "x"},               // U+202F, U+205F, U+3000
        {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},   // U+200B is not white space
        {" \xFF ", "\xFF"},                                          // broken bytes stay
        {"\xE3\x80", "\xE3\x80"},                                    // a cut sequence at the end stays
    };
    for (const auto& c : cases) EXPECT_EQ(trim_ws(c.in), c.out) << c.in;
    EXPECT_TRUE(is_blank("\xE3\x80\x80 \t"));
    EXPECT_FALSE(is_blank(" ."));
}

TEST(Text, SplitsOnWhiteSpaceRuns) {
    EXPECT_EQ(split_ws("  -Xmx1G \xC2\xA0 -Dx=\xD0\xB9\t-XX "),
              (std::vector<std::string_view>{"-Xmx1G", "-Dx=\xD0\xB9", "-XX"}));
    EXPECT_TRUE(split_ws(" \xE3\x80\x80 ").empty());
    EXPECT_TRUE(split_ws("").empty());
}

TEST(Text, LowersAllOfUnicode) {
    EXPECT_EQ(to_lower_unicode("HTTPS://VELMORAN.NET"), "https://velmoran.net");
    EXPECT_EQ(to_lower_unicode("ПРИВЕТ Ёж"), "привет ёж");
    EXPECT_EQ(to_lower_unicode("\xE2\x84\xAA"), "k");              // KELVIN SIGN
    EXPECT_EQ(to_lower_unicode("\xC4\xB0"), "i\xCC\x87");          // capital I with dot above
    EXPECT_EQ(to_lower_unicode(std::string("A\0B", 3)), std::string("a\0b", 3));
    EXPECT_EQ(to_lower_unicode("A\xFF"), "a\xEF\xBF\xBD");
}

TEST(Text, ReplacesInvalidUtf8) {
    EXPECT_EQ(to_valid_utf8("ok ж"), "ok ж");
    // One U+FFFD per maximal broken sequence.
    EXPECT_EQ(to_valid_utf8("a\xE2\x82z"), "a\xEF\xBF\xBDz");
    EXPECT_EQ(to_valid_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(to_valid_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
    EXPECT_EQ(path_to_utf8(std::filesystem::path("/tmp/\xFF\xD0\xB6")), "/tmp/\xEF\xBF\xBD\xD0\xB6");
}

TEST(AsciiLower, OnlyAsciiLettersChange) {
    EXPECT_EQ(ascii_lower("ABCdef-XYZ.JAR"), "abcdef-xyz.jar");
    EXPECT_EQ(ascii_lower("ÄÖ İ \u212A"), "ÄÖ İ \u212A");  // no Unicode case mapping (Kelvin sign stays)
}
