/*
 * Tests the .vlstyle theme file in both directions and the file name proposed for it.
 * write_vlstyle is compared against exact golden text, including field order, indentation and the
 * background data URL. read_vlstyle is fed documents it must accept, and each result is turned
 * back into a theme with theme_from_vlstyle. Documents it must refuse are checked against their
 * exact error text and position. proposed_theme_file_name is checked against a table of names.
 */
#include "personal/theme_file.h"

#include <gtest/gtest.h>

#include <string>

#include "core/records_json.h"

namespace {

UserTheme sample() {
    // The name holds quotes so the golden text shows them escaped, and the bgId is set so the
    // golden text can show it is left out.
    return UserTheme{"Моя \"тема\"", "Игрок", "u:not-written.png", "#000", "#111", "#222", "#333", "#444",
                     "#555", "#666", "#777", "#888", "#999", "rgba(1,2,3,0.5)", "#0ff"};
}

}  // namespace

TEST(ThemeFileWriter, GoldenText) {
    const std::string expected_colours =
        "  \"colors\": {\n"
        "    \"bg\": \"#000\",\n"
        "    \"panel\": \"#111\",\n"
        "    \"panel2\": \"#222\",\n"
        "    \"line\": \"#333\",\n"
        "    \"line2\": \"#444\",\n"
        "    \"line3\": \"#555\",\n"
        "    \"chip\": \"#666\",\n"
        "    \"chipHover\": \"#777\",\n"
        "    \"accent\": \"#888\",\n"
        "    \"accentHover\": \"#999\",\n"
        "    \"accentSoft\": \"rgba(1,2,3,0.5)\",\n"
        "    \"cyan\": \"#0ff\"\n"
        "  },\n";
    const std::string head =
        "{\n"
        "  \"format\": 1,\n"
        "  \"name\": \"Моя \\\"тема\\\"\",\n"
        "  \"author\": \"Игрок\",\n";
    // The theme's bgId is never written; a background travels as a data URL of its media type.
    EXPECT_EQ(write_vlstyle(sample(), std::nullopt), head + expected_colours + "  \"background\": null\n}");
    // With no media type given, the data URL is labelled image/png whatever the bytes are; the
    // nine-byte string keeps its embedded bytes through the explicit length.
    EXPECT_EQ(write_vlstyle(sample(), std::string("\x1a\x45\xdf\xa3 webm", 9)),
              head + expected_colours + "  \"background\": \"data:image/png;base64,GkXfoyB3ZWJt\"\n}");
    EXPECT_EQ(write_vlstyle(sample(), std::string("\x1a\x45\xdf\xa3 webm", 9), "video/webm"),
              head + expected_colours + "  \"background\": \"data:video/webm;base64,GkXfoyB3ZWJt\"\n}");
}

// Each accepted text must yield both the expected theme and the expected raw background string.
TEST(ThemeFileReader, AcceptedDocuments) {
    struct Case {
        const char* text;
        UserTheme theme;  // as theme_from_vlstyle makes it
        std::optional<std::string> background;
    };
    // These are the values theme_from_vlstyle fills in for missing or null members: a default name
    // and author, no bgId, and empty colours.
    UserTheme defaults{"Моя тема", "неизвестный", std::nullopt, "", "", "", "", "", "", "", "", "", "", "", ""};
    UserTheme bg_only = defaults;
    bg_only.bg = "#2";
    UserTheme named = defaults;
    named.name = "";
    named.author = "A";
    named.cyan = "c";
    // The array form is positional: name, author, colours, then background. A leading byte-order
    // mark, surrounding whitespace and unknown top-level members such as bgId are accepted.
    const Case cases[] = {
        {R"({"format":1})", defaults, std::nullopt},
        {R"({})", defaults, std::nullopt},
        {R"({"format":"any","format":[],"name":null,"author":null,"colors":null,"background":null})", defaults,
         std::nullopt},
        // A thirteenth colour is dropped; of a colour given twice the last counts. Members other than
        // the twelve are skipped whatever they hold.
        {R"({"colors":{"bg":"#1","extra":"x","bg":"#2"}})", bg_only, std::nullopt},
        {R"({"colors":{"shadow":1,"x":{"y":[null,{}]},"Bg":"#9","bg":"#2"}})", bg_only, std::nullopt},
        {R"({"name":"","author":"A","colors":{"cyan":"c"},"background":"data:,"})", named, "data:,"},
        {R"(["", "A", {"cyan": "c"}, "data:,"])", named, "data:,"},
        {"\xEF\xBB\xBF {\"bgId\":\"u:x.png\"} \t\r\n", defaults, std::nullopt},
    };
    for (const auto& c : cases) {
        auto style = read_vlstyle(c.text);
        ASSERT_TRUE(style) << c.text << ": " << style.error();
        EXPECT_EQ(theme_from_vlstyle(*style), c.theme) << c.text;
        EXPECT_EQ(style->background, c.background) << c.text;
    }
}

TEST(ThemeFileReader, RefusedDocumentsNameTheFaultAndItsPlace) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Errors carry a one-based line and a column; an empty text reports column 0. An array must
    // have exactly four elements: three fails on its length, and five fails at the fifth element
    // as trailing characters.
    const Case cases[] = {
        {R"({"name":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
        {R"({"colors":["#000"]})", "invalid type: sequence, expected a map at line 1 column 18"},
        {R"({"colors":{"shadow":1,"bg":1}})", "invalid type: integer `1`, expected a string at line 1 column 28"},
        {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 18"},
        {R"("theme")", "invalid type: string \"theme\", expected struct VlStyle at line 1 column 7"},
        {R"(["a","b",null])", "invalid length 3, expected struct VlStyle with 4 elements at line 1 column 14"},
        {R"(["a","b",null,null,null])", "trailing characters at line 1 column 20"},
        {"{}\n x", "trailing characters at line 2 column 2"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& c : cases) {
        auto style = read_vlstyle(c.text);
        ASSERT_FALSE(style) << c.text;
        EXPECT_EQ(style.error(), c.error) << c.text;
    }
}

TEST(ThemeFileName, SpacesAndSlashesAreReplacedControlCharactersDropped) {
    struct Case {
        const char* name;
        const char* file;
    };
    // Spaces and slashes become underscores; tabs, line breaks, ESC, DEL and C1 controls are
    // dropped. Backslash, colon, star, question mark and an invalid byte pass through. The
    // extension is always appended, even to an empty name or one already ending in it.
    const Case cases[] = {
        {"Amber Create", "Amber_Create.vlstyle"},
        {"a / b", "a___b.vlstyle"},
        {"C:\\x:y*?", "C:\\x:y*?.vlstyle"},
        {"twice.vlstyle", "twice.vlstyle.vlstyle"},
        {"", ".vlstyle"},
        {"Ночь\tи  день", "Ночьи__день.vlstyle"},
        {"line\nbreak\r\x1b[31mred\x7f", "linebreak[31mred.vlstyle"},
        {"c1\u0085\u009b.", "c1..vlstyle"},
        {"bad\xff byte", "bad\xff_byte.vlstyle"},
    };
    for (const auto& c : cases) EXPECT_EQ(proposed_theme_file_name(c.name), c.file) << c.name;
}
