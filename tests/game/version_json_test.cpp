/*
 * Checks read_version_json, which turns a version document's text into a record that needs
 * mainClass and libraries and treats the other members as optional. It also checks
 * read_os_rule_value, which reads a single os rule. The cases cover the defaults of a bare
 * document, a full document read member by member, the nulls, sizes, repeated keys and trailing
 * text that are refused, the last-wins rule for values kept as raw Json or maps, and error texts
 * that give the key, the line and column, and the record type that was expected.
 */
#include "game/version_json.h"

#include <gtest/gtest.h>

namespace {

// The smallest document the reader takes, with extra members spliced in before "libraries".
std::string doc(const std::string& extra, const std::string& libraries = "[]") {
    // Splices extra straight after the mainClass member, so extra must be empty or end with a
    // comma. For example, doc("", "null") gives {"mainClass":"M","libraries":null}.
    return R"({"mainClass":"M",)" + extra + R"("libraries":)" + libraries + "}";
}

// Wraps one artifact object as the downloads of a single library, so the size values can be tried
// in the one place where the reader checks them.
std::string lib_with_artifact(const std::string& artifact) {
    return R"([{"downloads":{"artifact":)" + artifact + "}}]";
}

}  // namespace

// Absent string members come back as empty strings. Absent object members and assets come back as
// disengaged optionals, so callers must test those before use.
TEST(ReadVersionJson, MinimalDocumentHasDefaultsAndNothingOptional) {
    auto v = read_version_json(R"({"mainClass":"net.minecraft.client.main.Main","libraries":[]})");
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(v->mainClass, "net.minecraft.client.main.Main");
    EXPECT_EQ(v->id, "");
    EXPECT_EQ(v->type, "");
    EXPECT_FALSE(v->assets);
    EXPECT_FALSE(v->downloads);
    EXPECT_FALSE(v->assetIndex);
    EXPECT_FALSE(v->arguments);
    EXPECT_FALSE(v->inheritsFrom);
    EXPECT_TRUE(v->libraries.empty());
}

// Unknown members such as logging and an empty server download are accepted. A library with an
// artifact, one with only classifiers and one with no downloads at all all read, and features is
// kept as raw Json and compared whole.
TEST(ReadVersionJson, ReadsAFullDocument) {
    auto v = read_version_json(R"({
      "id": "1.21.1", "type": "release", "assets": "17", "mainClass": "M", "inheritsFrom": "base",
      "downloads": {"client": {"url": "https://c/client.jar", "sha1": "ab", "size": 12}, "server": {}},
      "assetIndex": {"id": "17", "url": "https://m/17.json"},
      "libraries": [
        {"name": "a:b:1", "downloads": {"artifact": {"path": "a/b.jar", "url": "u", "sha1": "s", "size": 3}}},
        {"rules": [{"action": "allow", "os": {"name": "linux", "arch": "x86"}, "features": {"x": true}}],
         "downloads": {"classifiers": {"natives-linux": {"path": "n.jar", "url": "nu"}}}},
        {"name": "no:downloads:1"}
      ],
      "arguments": {"game": ["--a", {"rules": [], "value": "v"}], "jvm": []},
      "logging": {"client": {}}
    })");
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(v->id, "1.21.1");
    EXPECT_EQ(v->assets, "17");
    EXPECT_EQ(v->inheritsFrom, "base");
    ASSERT_TRUE(v->downloads);
    EXPECT_EQ(v->downloads->client.size, 12u);
    EXPECT_EQ(v->assetIndex->url, "https://m/17.json");
    ASSERT_EQ(v->libraries.size(), 3u);
    EXPECT_EQ(v->libraries[0].downloads->artifact->path, "a/b.jar");
    // at() makes an empty rules list fail the test instead of reading past the end.
    const Rule& rule = v->libraries[1].rules->at(0);
    EXPECT_EQ(rule.os->name, "linux");
    EXPECT_EQ(*rule.features, Json::parse(R"({"x":true})"));
    EXPECT_EQ(v->libraries[1].downloads->classifiers->at("natives-linux").url, "nu");
    EXPECT_FALSE(v->libraries[2].downloads);
    EXPECT_EQ(v->arguments->game->size(), 2u);
    EXPECT_EQ(v->arguments->jvm->size(), 0u);
}

TEST(ReadVersionJson, NullsAndSizes) {
    struct Case {
        std::string text;
        bool ok;
    };
    // Null is accepted only for optional members such as assets, downloads, arguments, assetIndex
    // and size. A size must be a non-negative whole number and may reach 18446744073709551615, the
    // largest 64-bit unsigned value. Downloads without client is refused, as is an assetIndex with
    // only id. Rules need action, and classifiers must be an object. A repeated record member is
    // refused. Only whitespace may follow the document.
    const Case cases[] = {
        {doc(R"("assets":null,"downloads":null,"arguments":null,"assetIndex":null,)"), true},
        {doc(R"("id":null,)"), false},
        {doc(R"("type":null,)"), false},
        {R"({"mainClass":"M"})", false},
        {R"({"libraries":[]})", false},
        {R"({"mainClass":null,"libraries":[]})", false},
        {doc("", "null"), false},
        {doc("", lib_with_artifact(R"({"size":null})")), true},
        {doc("", lib_with_artifact(R"({"size":12})")), true},
        {doc("", lib_with_artifact(R"({"size":12.5})")), false},
        {doc("", lib_with_artifact(R"({"size":-1})")), false},
        {doc("", lib_with_artifact(R"({"size":"12"})")), false},
        {doc("", lib_with_artifact(R"({"size":18446744073709551615})")), true},
        {doc(R"("downloads":{"server":{}},)"), false},
        {doc(R"("assetIndex":{"id":"17"},)"), false},
        {doc("", R"([{"rules":[{"os":{"name":"linux"}}]}])"), false},
        {doc("", R"([{"rules":[{"action":null}]}])"), false},
        {doc("", R"([{"downloads":{"classifiers":[]}}])"), false},
        {doc(R"("mainClass":"again",)"), false},
        {doc("", R"([{"downloads":{"artifact":{"url":"a","url":"b"}}}])"), false},
        {doc("") + " \n", true},
        {doc("") + " x", false},
        {doc("") + "{}", false},
        {"", false},
    };
    for (const auto& c : cases) {
        auto v = read_version_json(c.text);
        // The error text is printed on a mismatch so that a wrongly refused case shows its reason.
        EXPECT_EQ(v.has_value(), c.ok) << c.text << " -> " << (v ? std::string("ok") : v.error());
    }
}

// Values kept as raw Json (features) or read into a map (classifiers) do not refuse repeated keys
// the way record members do. The later value wins, so classifier n ends with url 2.
TEST(ReadVersionJson, UnparsedValuesKeepTheLastOfARepeatedKey) {
    auto v = read_version_json(
        doc("", R"([{"rules":[{"action":"allow","features":{"a":1,"a":2}}],
                     "downloads":{"classifiers":{"n":{"url":"1"},"n":{"url":"2"}}}}])"));
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(v->libraries[0].downloads->classifiers->at("n").url, "2");
    EXPECT_FALSE(v->libraries[0].rules->at(0).features->empty());
}

TEST(ReadVersionJson, MessagesNameTheKeyThePlaceAndTheRecord) {
    struct Case {
        std::string text;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {"{\n  \"libraries\": []\n}", {"missing field `mainClass`", "line 3 column 1"}},
        {"{\"mainClass\":\"M\",\n\"libraries\":[{\"downloads\":{\"artifact\":{\"size\":12.5}}}]}",
         {"floating point `12.5`", "line 2 column"}},
        {"{\"mainClass\":\"M\",\"libraries\":[{\"rules\":[{\"os\":{}}]}]}", {"missing field `action`", "line 1"}},
        {"{\"mainClass\":\"M\",\"libraries\":[],\n \"mainClass\":\"N\"}", {"duplicate field `mainClass`", "line 2 column 12"}},
        {"{\"mainClass\":\"M\",\"libraries\":[\"x\"]}", {"struct LibEntry", "line 1 column"}},
        {"{\"mainClass\":\"M\",\"libraries\":[],\"downloads\":5}", {"struct ClientDownloads"}},
        {"{\"mainClass\":\"M\",\"libraries\":[],\"assetIndex\":true}", {"struct AssetIndex"}},
        {"{\"mainClass\":\"M\",\"libraries\":[],\"arguments\":\"x\"}", {"struct Args"}},
        {"{\"mainClass\":\"M\",\"libraries\":[{\"downloads\":1}]}", {"struct Downloads"}},
        {"{\"mainClass\":\"M\",\"libraries\":[{\"downloads\":{\"artifact\":1}}]}", {"struct LibArtifact"}},
        {"{\"mainClass\":\"M\",\"libraries\":[{\"rules\":[1]}]}", {"struct Rule"}},
        {"{\"mainClass\":\"M\",\"libraries\":[{\"rules\":[{\"action\":\"allow\",\"os\":\"linux\"}]}]}",
         {"struct OsRule", "line 1 column"}},
        {"[]", {"struct VersionJson"}},
        {"{\"mainClass\":\"M\",\"libraries\":[]} x", {"trailing characters", "line 1 column"}},
    };
    for (const auto& c : cases) {
        auto v = read_version_json(c.text);
        // ASSERT rather than EXPECT, because error() may only be read from a failed result.
        ASSERT_FALSE(v) << c.text;
        for (const auto& part : c.parts) EXPECT_NE(v.error().find(part), std::string::npos) << v.error();
    }
}

// Three outcomes are possible. Null gives a success holding nullopt. An object gives a rule whose
// absent name stays empty. A non-object value, or a member of the wrong type, gives a failure, and
// only the non-object failures are checked to name OsRule.
TEST(ReadOsRuleValue, NullObjectOrFailure) {
    EXPECT_EQ(*read_os_rule_value(Json(nullptr)), std::nullopt);
    EXPECT_EQ(read_os_rule_value(Json::parse(R"({"name":"linux","arch":"x"})"))->value().name, "linux");
    EXPECT_FALSE(read_os_rule_value(Json::parse(R"({})"))->value().name);
    EXPECT_FALSE(read_os_rule_value(Json::parse(R"({"name":5})")));
    for (const char* bad : {R"(["linux"])", R"("linux")"}) {
        auto r = read_os_rule_value(Json::parse(bad));
        ASSERT_FALSE(r) << bad;
        EXPECT_NE(r.error().find("OsRule"), std::string::npos) << r.error();
    }
}
