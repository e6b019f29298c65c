/*
 * Checks the pure helpers behind mod syncing: which file names count as mods, how a name is
 * percent-escaped for a URL path, how a mods manifest is read, which addresses a pack comes from,
 * and how a Content-Length value is parsed. Each test runs a table of inputs through one helper
 * and prints the input beside any failure.
 */
#include "game/mod_list.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

TEST(ModName, Validity) {
    struct Case {
        std::string name;
        bool valid;
    };
    // Rows cover the .jar suffix in any case, the 255-byte limit (251 letters plus the four-byte
    // suffix), and names carrying separators, a drive colon, "..", NUL or control bytes.
    const Case cases[] = {
        {"a.jar", true},
        {".jar", true},
        {"X.JAR", true},
        {"My Mod [1.0] (x).jar", true},
        {"мод.jar", true},
        {std::string(251, 'a') + ".jar", true},   // 255 bytes
        {std::string(252, 'a') + ".jar", false},  // 256 bytes
        {"a.zip", false},
        {"a.jar.part", false},
        {"a..b.jar", false},
        {"../b.jar", false},
        {"c:x.jar", false},
        {"a/b.jar", false},
        {"a\\b.jar", false},
        {std::string("a\0b.jar", 7), false},
        {"a\nb.jar", false},
        {"a\x7f.jar", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_mod_name(c.name), c.valid) << c.name;
}

// Every byte but the unreserved characters of URIs, so that no strict server refuses the name and
// nothing in it ends the path or starts an escape.
TEST(ModName, EscapesEveryByteButTheUnreservedOnes) {
    // '%' itself becomes %25, so an already escaped "%2B" turns into "%252B"; multibyte UTF-8 is
    // escaped byte by byte with upper-case hex.
    const std::pair<std::string, std::string> cases[] = {
        {"My Mod [1.0] (x).jar", "My%20Mod%20%5B1.0%5D%20%28x%29.jar"},
        {"C#Mod.jar", "C%23Mod.jar"},
        {"a%2B+#?мод&=.jar", "a%252B%2B%23%3F%D0%BC%D0%BE%D0%B4%26%3D.jar"},
        {"\"{}|^`<>\\.jar", "%22%7B%7D%7C%5E%60%3C%3E%5C.jar"},
        {"AZaz09-._~.jar", "AZaz09-._~.jar"},
        {std::string("\x7f\x80\xff", 3), "%7F%80%FF"},
    };
    for (const auto& [name, escaped] : cases) EXPECT_EQ(escape_mod_name(name), escaped) << name;
    // The single-byte form gives an unreserved byte back unchanged.
    EXPECT_EQ(escape_url_chars(' '), "%20");
    EXPECT_EQ(escape_url_chars('"'), "%22");
    EXPECT_EQ(escape_url_chars('x'), "x");
}

TEST(ModsManifest, ArrayForm) {
    // Only a.jar and C.JAR survive: ../b.jar and x.zip break the name rules and 5 and null are no
    // strings, so bad entries are dropped without failing the list.
    auto manifest = read_mods_manifest(Json::parse(R"(["a.jar", "../b.jar", "C.JAR", "x.zip", 5, null])"));
    ASSERT_TRUE(manifest);
    ASSERT_EQ(manifest->mods.size(), 2u);
    for (const auto& name : {"a.jar", "C.JAR"}) {
        ASSERT_TRUE(manifest->mods.contains(name)) << name;
        EXPECT_FALSE(manifest->mods.at(name).size);
        EXPECT_FALSE(manifest->mods.at(name).hash);
    }
    EXPECT_FALSE(manifest->overrides);
}

TEST(ModsManifest, DocumentsThatAreNoModList) {
    // Without a "files" array the document is no mod list and nothing is returned; an empty array
    // still is one, holding no mods.
    for (const char* text : {R"({})", R"({"files": "a.jar"})", R"({"files": {"a.jar": 1}})", R"("a.jar")", "5", "null"})
        EXPECT_FALSE(read_mods_manifest(Json::parse(text))) << text;
    auto empty = read_mods_manifest(Json::parse("[]"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->mods.empty());
}

TEST(ModsManifest, Sizes) {
    // Only a non-negative JSON integer within 64 bits is a size: 1024.0 and 1e3 fail though whole,
    // as do 1024.5, -1, a string and one past UINT64_MAX; the number 7 in "files" is dropped.
    auto manifest = read_mods_manifest(Json::parse(R"({
        "files": ["a.jar", "b.jar", "c.jar", "d.jar", "e.jar", "f.jar", "g.jar", "h.jar", 7],
        "sizes": {"a.jar": 1024, "b.jar": 1024.5, "c.jar": -1, "d.jar": "12", "e.jar": 1e3,
                  "f.jar": 1024.0, "g.jar": 18446744073709551615, "h.jar": 18446744073709551616}})"));
    ASSERT_TRUE(manifest);
    auto size = [&](const char* name) { return manifest->mods.at(name).size; };
    EXPECT_EQ(size("a.jar"), 1024u);
    for (const char* none : {"b.jar", "c.jar", "d.jar", "e.jar", "f.jar", "h.jar"}) EXPECT_FALSE(size(none)) << none;
    EXPECT_EQ(size("g.jar"), UINT64_MAX);

    // A "sizes" that is no object only costs the sizes; the manifest still reads, so it is used
    // without a check.
    auto not_an_object = read_mods_manifest(Json::parse(R"({"files": ["a.jar"], "sizes": [1024]})"));
    EXPECT_FALSE(not_an_object->mods.at("a.jar").size);
}

TEST(ModsManifest, Hashes) {
    const std::string h(64, 'a');
    const std::string upper = std::string(64, 'A');
    auto read = [](const std::string& text) { return read_mods_manifest(Json::parse(text))->mods.at("a.jar").hash; };
    // Trimmed and lower-cased; anything but 64 bytes is dropped.
    EXPECT_EQ(read(R"({"files":["a.jar"],"hashes":{"a.jar":" )" + upper + R"(\t"}})"), h);
    EXPECT_FALSE(read(R"({"files":["a.jar"],"hashes":{"a.jar":")" + std::string(40, 'a') + R"("}})"));
    EXPECT_FALSE(read(R"({"files":["a.jar"],"hashes":{"a.jar":5}})"));
    // "sha256" stands in only when "hashes" is absent; a "hashes" of the wrong type means none.
    EXPECT_EQ(read(R"({"files":["a.jar"],"sha256":{"a.jar":")" + h + R"("}})"), h);
    EXPECT_FALSE(read(R"({"files":["a.jar"],"hashes":"x","sha256":{"a.jar":")" + h + R"("}})"));
    EXPECT_EQ(read(R"({"files":["a.jar"],"hashes":{"a.jar":")" + h + R"("},"sha256":{"a.jar":")" +
                   std::string(64, 'b') + R"("}})"),
              h);
}

TEST(ModsManifest, KeepsTheOverridesMemberAsItStands) {
    // Overrides are kept as raw JSON without checking their members, so a numeric "file" survives
    // and prints back in the same order.
    auto manifest = read_mods_manifest(Json::parse(R"({"files":[],"overrides":{"hash":"ab","file":3}})"));
    ASSERT_TRUE(manifest && manifest->overrides);
    EXPECT_EQ(dump_compact(*manifest->overrides), R"({"hash":"ab","file":3})");
}

TEST(ModPackAddresses, FollowTheAccountAddress) {
    // For the maker's domain the path is dropped and a cdn. subdomain serves the pack under
    // /modpack.
    auto own = modpack_addresses("https://velmoran.net/some/path/");
    EXPECT_EQ(own.mods_base, "https://cdn.velmoran.net/modpack/mods");
    EXPECT_EQ(own.list, "https://cdn.velmoran.net/modpack/mods.json");
    EXPECT_EQ(own.overrides_base, "https://cdn.velmoran.net/modpack");

    // The domain test is case-sensitive; only trailing slashes are removed from the address.
    auto cased = modpack_addresses("https://VELMORAN.NET");
    EXPECT_EQ(cased.mods_base, "https://VELMORAN.NET/modpack/mods");
    // Any other address keeps its path: "pack//" loses both slashes before "/modpack/mods.json" is
    // appended.
    auto other = modpack_addresses("https://mods.example.org/pack//");
    EXPECT_EQ(other.list, "https://mods.example.org/pack/modpack/mods.json");
    // Surrounding spaces are not trimmed and stay in the address.
    EXPECT_EQ(modpack_addresses(" https://x.example ").list, " https://x.example /modpack/mods.json");
}

TEST(ContentLength, OnlyAPlainDecimalCounts) {
    struct Case {
        std::string value;
        std::optional<std::uint64_t> size;
    };
    // Only an optional '+' and decimal digits whose value fits 64 bits count; '-', even on zero,
    // whitespace, separators and hex give no size.
    const Case cases[] = {
        {"12", 12},
        {"+12", 12},
        {"0", 0},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"100000000000000000000", std::nullopt},  // 21 digits
        {"-0", std::nullopt},
        {"-12", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {" 12", std::nullopt},
        {"12\t", std::nullopt},
        {"1_2", std::nullopt},
        {"0x10", std::nullopt},
    };
    // Quotes around the value keep leading or trailing whitespace visible in a failure.
    for (const auto& c : cases) EXPECT_EQ(parse_content_length(c.value), c.size) << '"' << c.value << '"';
}
