#include "game/rules.h"

#include <gtest/gtest.h>

namespace {

// Wraps the fragment as the "rules" value of the only library in a minimal version document and
// returns that library's parsed rules; when the document fails to parse it records a failure and
// returns nullopt.
std::optional<std::vector<Rule>> rules_of(const std::string& json) {
    auto v = read_version_json(R"({"mainClass":"M","libraries":[{"rules":)" + json + "}]}");
    EXPECT_TRUE(v) << json << ": " << v.error();
    return v ? v->libraries[0].rules : std::nullopt;
}

}  // namespace

// Each row is written for the profile's own OS name ("$OS") and for another one ("$OTHER"), and
// checked under both profiles.
TEST(RulesAllow, DecidedForTheProfilesOsName) {
    struct Case {
        std::string rules;
        bool allowed;
    };
    // From the expected results: an empty or null list allows; the last matching rule decides, so
    // allow-then-disallow denies; "action" is compared case-sensitively; a features object with
    // any key fails to match; empty, null or non-object features are ignored; and an os entry with
    // only "arch" still matches.
    const Case cases[] = {
        {"null", true},
        {"[]", true},
        {R"([{"action":"allow"}])", true},
        {R"([{"action":"disallow"}])", false},
        {R"([{"action":"Allow"}])", false},
        {R"([{"action":"allow"},{"action":"disallow","os":{"name":"$OTHER"}}])", true},
        {R"([{"action":"allow","os":{"name":"$OTHER"}}])", false},
        {R"([{"action":"allow","os":{"name":"$OS"}}])", true},
        {R"([{"action":"allow"},{"action":"disallow","os":{"name":"$OS"}}])", false},
        {R"([{"action":"disallow"},{"action":"allow"}])", true},
        {R"([{"action":"allow"},{"action":"disallow"}])", false},
        {R"([{"action":"allow","features":{"is_demo_user":true}}])", false},
        {R"([{"action":"allow","features":{"has_custom_resolution":false}}])", false},
        {R"([{"action":"allow","features":{}}])", true},
        {R"([{"action":"allow","features":null}])", true},
        {R"([{"action":"allow","features":[1]}])", true},
        {R"([{"action":"allow","os":{"arch":"x86"}}])", true},
        {R"([{"action":"allow","os":{"name":"$CAPITAL"}}])", false},
        {R"([{"action":"allow","os":{"name":"$OS"},"features":{"a":true}}])", false},
    };
    // Each rule fragment from the table is checked under both the Linux and the Windows profile,
    // so one row covers a match and a mismatch of the OS name.
    for (const PlatformProfile* profile : {&linux_profile(), &windows_profile()}) {
        const std::string os(profile->name);
        const std::string other = os == "linux" ? "windows" : "linux";
        std::string capital = os;
        // Upper-cases the first letter, so "linux" becomes "Linux"; the "$CAPITAL" row expects
        // this name not to match, since names are compared exactly.
        capital[0] = static_cast<char>(capital[0] - 'a' + 'A');
        for (const auto& c : cases) {
            std::string text = c.rules;
            for (auto [from, to] : {std::pair<std::string, std::string>{"$OTHER", other}, {"$OS", os},
                                    {"$CAPITAL", capital}})
                for (auto at = text.find(from); at != std::string::npos; at = text.find(from))
                    text.replace(at, from.size(), to);
            EXPECT_EQ(rules_allow(rules_of(text), profile->name), c.allowed) << os << ": " << text;
        }
    }
}

// With no profile name passed, rules_allow judges against the Linux profile: a Linux-only allow
// passes and a Windows-only allow does not.
TEST(RulesAllow, DefaultsToTheLinuxProfile) {
    EXPECT_TRUE(rules_allow(rules_of(R"([{"action":"allow","os":{"name":"linux"}}])")));
    EXPECT_FALSE(rules_allow(rules_of(R"([{"action":"allow","os":{"name":"windows"}}])")));
}
