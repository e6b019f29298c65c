/*
 * Tests the Workshop list file: its pretty JSON text, the three team works written when no file
 * exists, what each kind of file content loads as, the lenient object and array forms of a work,
 * and how an unreadable file is set aside before it is replaced. Each test runs against the data
 * folder of its own TestApp. `open_workshop` reports the on-disk state along with the list, and
 * `save_workshop` takes that state to decide whether the old file must be kept aside first.
 */
#include "personal/workshop_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/records_json.h"
#include "net/file_checks.h"
#include "personal/personal_records_json.h"
#include "support/test_app.h"

namespace fs = std::filesystem;

namespace {

// Matches `theme_of_json` value for value, with a null `bgId` read as `std::nullopt`, so a text
// built from it reads back as the theme of `work`.
const char* kThemeJson =
    R"({"name":"T","author":"A","bgId":null,"bg":"1","panel":"2","panel2":"3","line":"4","line2":"5",)"
    R"("line3":"6","chip":"7","chipHover":"8","accent":"9","accentHover":"10","accentSoft":"11","cyan":"12"})";

UserTheme theme_of_json() { return UserTheme{"T", "A", std::nullopt, "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}; }

// The work that the texts in these tests describe. Fields not set here keep their defaults, which
// the Read case expects to equal an entry with no preview and no liked key. The Cyrillic author
// checks that non-ASCII text is written raw and read back unchanged.
WorkshopItem work(std::string id) {
    WorkshopItem item;
    item.id = std::move(id);
    item.title = "Title";
    item.author = "Автор";
    item.description = "Desc";
    item.theme = theme_of_json();
    item.likes = 3;
    item.downloads = 4;
    item.created = 1700000000000;
    return item;
}

// `file()` is where the list lives; `bad()` is where the first unreadable list is moved before a
// save replaces it.
struct WorkshopFileTest : ::testing::Test {
    TestApp t;
    fs::path file() const { return t.data_dir() / "workshop.json"; }
    fs::path bad() const { return t.data_dir() / "workshop.json.bad"; }
};

}  // namespace

// An empty list is written as "[]" with no line breaks. One work is written with a two-space
// indent, keys in a fixed order, raw UTF-8, and `preview` present only because it is set here.
TEST_F(WorkshopFileTest, PrettyTextGolden) {
    WorkshopItem item = work("w-1");
    item.preview = "data:image/png;base64,AA==";
    item.liked = true;
    EXPECT_EQ(write_workshop_list({}), "[]");
    EXPECT_EQ(write_workshop_list({item}),
              "[\n"
              "  {\n"
              "    \"id\": \"w-1\",\n"
              "    \"title\": \"Title\",\n"
              "    \"author\": \"Автор\",\n"
              "    \"description\": \"Desc\",\n"
              "    \"theme\": {\n"
              "      \"name\": \"T\",\n"
              "      \"author\": \"A\",\n"
              "      \"bgId\": null,\n"
              "      \"bg\": \"1\",\n"
              "      \"panel\": \"2\",\n"
              "      \"panel2\": \"3\",\n"
              "      \"line\": \"4\",\n"
              "      \"line2\": \"5\",\n"
              "      \"line3\": \"6\",\n"
              "      \"chip\": \"7\",\n"
              "      \"chipHover\": \"8\",\n"
              "      \"accent\": \"9\",\n"
              "      \"accentHover\": \"10\",\n"
              "      \"accentSoft\": \"11\",\n"
              "      \"cyan\": \"12\"\n"
              "    },\n"
              "    \"preview\": \"data:image/png;base64,AA==\",\n"
              "    \"likes\": 3,\n"
              "    \"downloads\": 4,\n"
              "    \"created\": 1700000000000,\n"
              "    \"installed\": false,\n"
              "    \"liked\": true\n"
              "  }\n"
              "]");
    // Written a work at a time, the text is the whole array's pretty form; a line break inside a text
    // stays escaped.
    WorkshopItem other = work("w-2");
    // The line break checks that the string is escaped and not taken as part of the layout.
    other.description = "two\nlines";
    const std::vector<WorkshopItem> two{item, other};
    // Comparing with `dump_pretty` of the whole array shows that per-work writing joins into
    // exactly the array's pretty form.
    EXPECT_EQ(write_workshop_list(two), dump_pretty(record_to_json(two)));
}

// A missing file yields three team works, which are also saved. The save creates the workshop
// folder and restricts the data folder to mode 0700.
TEST_F(WorkshopFileTest, MissingFileIsSeededWithTheTeamWorks) {
    // The seeds are stamped with the time of loading, so each `created` must fall between `before`
    // and `after`.
    const std::uint64_t before = now_ms();
    const std::vector<WorkshopItem> list = load_workshop(*t.app);
    const std::uint64_t after = now_ms();

    ASSERT_EQ(list.size(), 3u);
    const UserTheme amber{"Amber Create", "Velmoran Team", std::nullopt, "#100d0a", "#16120d", "#1b1611", "#282017",
                          "#33291d", "#403425", "#1a150f", "#241d14", "#c4963e", "#d6a54a",
                          "rgba(196,150,62,0.16)", "#d8b464"};
    const UserTheme aurora{"Aurora Night", "Velmoran Team", std::nullopt, "#060a12", "#0a0e18", "#0d1220",
                           "#161c2c", "#1d2537", "#273142", "#111726", "#18202f", "#3d6cf0", "#4d7cf8",
                           "rgba(61,108,240,0.16)", "#4fc3e8"};
    const UserTheme neon{"Neon City", "Velmoran Team", std::nullopt, "#080b12", "#0b0f18", "#0e131e", "#171e2b",
                         "#1f2836", "#2a3546", "#121824", "#1a2231", "#e0417f", "#ee4f8d",
                         "rgba(224,65,127,0.16)", "#45c7f0"};
    struct Expected {
        const char* id;
        const char* title;
        const char* description;
        const UserTheme& theme;
    };
    const Expected expected[] = {
        {"w-team-amber", "Amber Create", "Латунь и тёплое железо — дух Create.", amber},
        {"w-team-aurora", "Aurora Night", "Холодное сияние для ночного вайба.", aurora},
        {"w-team-neon", "Neon City", "Розовый неон ночного города.", neon},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const WorkshopItem& w = list[i];
        EXPECT_EQ(w.id, expected[i].id);
        EXPECT_EQ(w.title, expected[i].title);
        EXPECT_EQ(w.author, "Velmoran Team");
        EXPECT_EQ(w.description, expected[i].description);
        EXPECT_EQ(w.theme, expected[i].theme);
        EXPECT_EQ(w.preview, std::nullopt);
        EXPECT_EQ(w.likes + w.downloads, 0u);
        EXPECT_FALSE(w.installed || w.liked);
        EXPECT_GE(w.created, before);
        EXPECT_LE(w.created, after);
    }
    // The seed is saved in the same text that `write_workshop_list` gives, with nothing set aside,
    // since there was no file.
    EXPECT_EQ(read_file(file()), write_workshop_list(list));
    EXPECT_TRUE(fs::is_directory(t.data_dir() / "workshop"));
    EXPECT_FALSE(fs::exists(bad()));
    struct stat data {};
    ASSERT_EQ(::stat(t.data_dir().c_str(), &data), 0);
    EXPECT_EQ(data.st_mode & 0777, 0700u) << "the first file in the data folder makes it private";
}

// Three outcomes are checked. Well-formed JSON that is not a valid list loads as empty and leaves
// the file untouched. Invalid UTF-8 is treated as unreadable: it is replaced by the seed and
// copied to workshop.json.bad. A good list read with surrounding white space loads as
// `work("w-1")`.
TEST_F(WorkshopFileTest, WhatAFileReadsAs) {
    const std::string one = std::string(R"([{"id":"w-1","title":"Title","author":"Автор","description":"Desc","theme":)") +
                            kThemeJson + R"(,"likes":3,"downloads":4,"created":1700000000000,"installed":false}])";
    std::string no_likes = one;
    // Cuts the ten characters `"likes":3,` (seven for the quoted key, three for `:3,`), so the
    // work lacks a required member.
    no_likes.replace(no_likes.find("\"likes\":3,"), 10, "");
    struct Case {
        const char* name;
        std::string text;
        enum { Empty, Seeded, Read } outcome;
    };
    const Case cases[] = {
        {"empty list", "[]", Case::Empty},
        {"zero bytes", "", Case::Empty},
        {"white space only", " \n\t", Case::Empty},
        {"a work without likes", no_likes, Case::Empty},
        {"text after the list", one + " []", Case::Empty},
        {"an object, not a list", R"({"id":"w-1"})", Case::Empty},
        {"likes below zero", std::string(one).replace(one.find(":3,"), 3, ":-3,"), Case::Empty},
        {"likes with a fraction", std::string(one).replace(one.find(":3,"), 3, ":3.0,"), Case::Empty},
        {"invalid UTF-8", std::string(one).replace(one.find("Desc"), 4, "D\xc3("), Case::Seeded},
        {"good, white space around", "\n " + one + " \n", Case::Read},
    };
    for (const auto& c : cases) {
        // A fresh app per case keeps one case's seed or .bad copy from leaking into the next.
        TestApp fresh;
        const fs::path path = fresh.data_dir() / "workshop.json";
        write_file(path, c.text);
        const std::vector<WorkshopItem> list = load_workshop(*fresh.app);
        switch (c.outcome) {
            case Case::Empty:
                EXPECT_TRUE(list.empty()) << c.name;
                EXPECT_EQ(read_file(path), c.text) << c.name << ": the file stays as it was";
                break;
            case Case::Seeded:
                ASSERT_EQ(list.size(), 3u) << c.name;
                EXPECT_EQ(read_file(path), write_workshop_list(list)) << c.name;
                EXPECT_EQ(read_file(fresh.data_dir() / "workshop.json.bad"), c.text) << c.name << ": kept aside";
                break;
            case Case::Read:
                EXPECT_EQ(list, std::vector<WorkshopItem>{work("w-1")}) << c.name;
                EXPECT_EQ(read_file(path), c.text) << c.name;
                break;
        }
    }
}

// Reading ignores unknown keys in both the work and its theme, and allows `preview` and `liked` to
// be left out. It also accepts a work written as an array of eleven values, or ten when `liked` is
// dropped; all three forms give the same work.
TEST_F(WorkshopFileTest, LenientMembersAndTheArrayForm) {
    // Inserting at index 1 puts the key just after the theme's opening brace.
    const std::string theme_with_category = std::string(kThemeJson).insert(1, R"("category":"dark",)");
    const std::string text =
        std::string("[") +
        // preview and liked left out; the theme carries the page's category; the work a key of its own
        R"({"id":"w-1","title":"Title","author":"Автор","description":"Desc","theme":)" + theme_with_category +
        R"(,"likes":3,"downloads":4,"created":1700000000000,"installed":false,"extra":{"x":[1,2]}},)" +
        // all eleven members as an array
        R"(["w-1","Title","Автор","Desc",)" + kThemeJson + R"(,null,3,4,1700000000000,false,false],)" +
        // ten: liked left out
        R"(["w-1","Title","Автор","Desc",)" + kThemeJson + R"(,null,3,4,1700000000000,false]])";
    write_file(file(), text);
    const std::vector<WorkshopItem> list = load_workshop(*t.app);
    EXPECT_EQ(list, std::vector<WorkshopItem>(3, work("w-1")));

    // Saving rewrites every entry in object form, so the unknown keys are gone, and a readable
    // file is not copied aside.
    ASSERT_TRUE(save_workshop(*t.app, list, WorkshopOnDisk::ListOrNothing));
    const std::string written = read_file(file());
    EXPECT_EQ(written, write_workshop_list(list));
    EXPECT_EQ(written.find("category"), std::string::npos);
    EXPECT_EQ(written.find("extra"), std::string::npos);
    EXPECT_FALSE(fs::exists(bad())) << "a good file is simply replaced";

    // Nine values leave out more than liked.
    auto short_array = read_workshop_list(R"([["w-1","T","A","D",)" + std::string(kThemeJson) + R"(,null,3,4,5]])");
    // Nine values is too few for the array form, and the error names the length it got and the
    // eleven it expected.
    ASSERT_FALSE(short_array);
    EXPECT_TRUE(short_array.error().starts_with("invalid length 9, expected struct WorkshopItem with 11 elements"))
        << short_array.error();
}

// `open_workshop` reports a syntax error as `NotAList`. A save given that state first copies the
// old text to workshop.json.bad; later saves given `ListOrNothing` leave that copy alone.
TEST_F(WorkshopFileTest, AnUnreadableListIsKeptAsideBeforeItIsReplaced) {
    write_file(file(), "[{\"id\": \"w-1\", oops");
    const OpenedWorkshop opened = open_workshop(*t.app);
    ASSERT_TRUE(opened.list.empty());
    ASSERT_EQ(opened.on_disk, WorkshopOnDisk::NotAList);
    ASSERT_TRUE(save_workshop(*t.app, {work("w-2")}, opened.on_disk));
    EXPECT_EQ(read_file(bad()), "[{\"id\": \"w-1\", oops");
    EXPECT_EQ(read_file(file()), write_workshop_list({work("w-2")}));
    ASSERT_EQ(open_workshop(*t.app).on_disk, WorkshopOnDisk::ListOrNothing);
    ASSERT_TRUE(save_workshop(*t.app, {}, WorkshopOnDisk::ListOrNothing));
    EXPECT_EQ(read_file(bad()), "[{\"id\": \"w-1\", oops") << "only the unreadable file goes aside";
    EXPECT_EQ(read_file(file()), "[]");

    // A second broken list is kept as well, and the first copy stays as it was.
    write_file(file(), "second, also broken");
    // The on-disk state is taken fresh from `open_workshop`, so this broken file is also set aside
    // before the empty list is written.
    ASSERT_TRUE(save_workshop(*t.app, {}, open_workshop(*t.app).on_disk));
    EXPECT_EQ(read_file(bad()), "[{\"id\": \"w-1\", oops");
    // Later copies get a name beginning "workshop.json.bad-" so the first .bad copy is never
    // overwritten; exactly one such copy is expected here.
    std::vector<std::string> later;
    for (const auto& e : fs::directory_iterator(t.data_dir()))
        if (e.path().filename().string().starts_with("workshop.json.bad-")) later.push_back(read_file(e.path()));
    EXPECT_EQ(later, std::vector<std::string>{"second, also broken"});
}

TEST_F(WorkshopFileTest, FailedWriteIsReportedAndLeavesNoTemporaryFile) {
    // A directory at the list's path, holding a file so it is not empty, makes the save fail.
    fs::create_directories(file() / "blocker");
    auto saved = save_workshop(*t.app, {work("w-1")}, WorkshopOnDisk::ListOrNothing);
    // The failure comes back as an error whose text begins with a fixed Russian prefix, and the
    // temporary file used for writing is removed.
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().starts_with("Не удалось сохранить список Workshop: ")) << saved.error();
    EXPECT_FALSE(fs::exists(t.data_dir() / "workshop.json.tmp"));
    // The seed is replied all the same.
    EXPECT_EQ(load_workshop(*t.app).size(), 3u);
}
