#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/base64.h"
#include "core/records_json.h"
#include "personal/personal_commands.h"
#include "personal/personal_dirs.h"
#include "personal/theme_file.h"
#include "support/test_app.h"

namespace fs = std::filesystem;

namespace {

UserTheme dusk() {
    return UserTheme{"Dusk / Dawn", "Игрок", "b:ignored.png", "#000", "#111", "#222", "#333", "#444", "#555",
                     "#666", "#777", "#888", "#999", "rgba(1,2,3,0.5)", "#0ff"};
}

struct ThemeFileCommandsTest : ::testing::Test {
    TestApp t;
    AppState& state = t.start();
    fs::path outside = t.dir / "outside";

    ThemeFileCommandsTest() { fs::create_directories(outside); }

    Settings settings() { return state.store.lock()->settings; }
    void set_theme(UserTheme theme, std::string background_id) {
        auto store = state.store.lock();
        store->settings.userTheme = std::move(theme);
        store->settings.backgroundId = std::move(background_id);
    }
    // Runs the import on a file holding these bytes.
    Result<Json> import_bytes(const std::string& bytes) {
        write_file(outside / "in.vlstyle", bytes);
        t.host->open_answers = {DialogChoice::chosen(outside / "in.vlstyle")};
        return theme_import(t.app, state);
    }
    std::vector<std::string> background_files() {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(backgrounds_dir(*t.app), ec))
            names.push_back(e.path().filename().string());
        return names;
    }
};

}  // namespace

TEST_F(ThemeFileCommandsTest, ExportWithoutThemeOpensNoDialog) {
    auto reply = theme_export(t.app, state);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "Пользовательская тема не задана — создайте её в Workshop");
    EXPECT_TRUE(t.host->save_names_seen.empty());
}

TEST_F(ThemeFileCommandsTest, ExportDialogAnswers) {
    set_theme(dusk(), "b:missing.png");
    t.host->save_answers = {DialogChoice::cancelled(), DialogChoice::not_plain_path()};
    EXPECT_EQ(theme_export(t.app, state).error(), "Сохранение отменено");
    EXPECT_EQ(theme_export(t.app, state).error(), "Некорректный путь");
    ASSERT_EQ(t.host->save_names_seen.size(), 2u);
    EXPECT_EQ(t.host->save_names_seen[0], "Dusk___Dawn.vlstyle");
    ASSERT_EQ(t.host->save_filters_seen[0].size(), 1u);
    EXPECT_EQ(t.host->save_filters_seen[0][0].name, "Velmoran Style");
    EXPECT_EQ(t.host->save_filters_seen[0][0].extensions, std::vector<std::string>{"vlstyle"});

    // A folder in the way is the write's own error.
    fs::create_directories(outside / "taken.vlstyle" / "x");
    t.host->save_answers = {DialogChoice::chosen(outside / "taken.vlstyle")};
    auto reply = theme_export(t.app, state);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), std::make_error_code(std::errc::is_a_directory).message());
}

TEST_F(ThemeFileCommandsTest, ExportOfAnUnlistedBackgroundCarriesNone) {
    set_theme(dusk(), "u:gone.png");
    const fs::path target = outside / "Dusk.vlstyle";
    write_file(target, std::string(4096, 'x'));  // replaced whole
    t.host->save_answers = {DialogChoice::chosen(target)};
    EXPECT_EQ(theme_export(t.app, state).value(), Json(target.string()));
    EXPECT_EQ(read_file(target), write_vlstyle(dusk(), std::nullopt));
    EXPECT_FALSE(fs::exists(t.store_file())) << "the export changes nothing in the store";

    // The path is replied as text; bytes that are not UTF-8 become U+FFFD.
    t.host->save_answers = {DialogChoice::chosen(outside / "Dusk\xff.vlstyle")};
    EXPECT_EQ(theme_export(t.app, state).value(), Json((outside / "Dusk\uFFFD.vlstyle").string()));
    EXPECT_EQ(read_file(outside / "Dusk\xff.vlstyle"), write_vlstyle(dusk(), std::nullopt));
}

TEST_F(ThemeFileCommandsTest, ImportDialogAndReadFailuresChangeNothing) {
    set_theme(dusk(), "b:space.png");
    const Settings before = settings();

    EXPECT_EQ(theme_import(t.app, state).error(), "Импорт отменён");
    ASSERT_EQ(t.host->open_filters_seen.size(), 1u);
    EXPECT_EQ(t.host->open_filters_seen[0][0].name, "Velmoran Style");
    t.host->open_answers = {DialogChoice::not_plain_path(), DialogChoice::chosen(outside / "missing.vlstyle")};
    EXPECT_EQ(theme_import(t.app, state).error(), "Некорректный путь");
    EXPECT_EQ(theme_import(t.app, state).error(), std::make_error_code(std::errc::no_such_file_or_directory).message());

    EXPECT_EQ(import_bytes("{\"name\":\"\xff\"}").error(), "stream did not contain valid UTF-8");
    EXPECT_EQ(import_bytes(R"({"name":7})").error(), "invalid type: integer `7`, expected a string at line 1 column 9");
    EXPECT_EQ(import_bytes(R"({"colors":[]})").error(), "invalid type: sequence, expected a map at line 1 column 12");

    EXPECT_EQ(settings(), before);
    EXPECT_FALSE(fs::exists(t.store_file()));
    EXPECT_TRUE(background_files().empty());
}

TEST_F(ThemeFileCommandsTest, ImportWithoutUsableBackgroundKeepsTheCurrentOne) {
    const UserTheme defaults{"Моя тема", "неизвестный", std::nullopt, "", "", "", "", "", "", "", "", "", "", "", ""};
    for (const char* background : {"null", "\"\"", "\"no comma at all\"", "\"data:image/png;base64,not base64!\"",
                                    "\"data:image/png;base64,QQ\""}) {
        set_theme(dusk(), "b:space.png");
        auto reply = import_bytes(std::string(R"({"format":1,"background":)") + background + "}");
        ASSERT_TRUE(reply) << background << ": " << reply.error();
        EXPECT_EQ(dump_compact(*reply), "{\"theme\":" + write_user_theme(defaults) + ",\"backgroundId\":null}")
            << background;
        EXPECT_EQ(settings().userTheme, defaults);
        EXPECT_EQ(settings().backgroundId, "b:space.png") << background;
    }
    EXPECT_TRUE(background_files().empty());
    EXPECT_NE(read_file(t.store_file()).find("\"name\": \"Моя тема\""), std::string::npos);
}

TEST_F(ThemeFileCommandsTest, ImportKeepsTheCarriedBackground) {
    const std::string picture("\x89PNG\r\n\x1a\n\0\x01", 10);
    struct Case {
        std::string background;
        std::string bytes;
    };
    // Only the piece after the first comma counts; the media type is not looked at, and a URL that
    // ends at its comma is an empty picture.
    const Case cases[] = {
        {"data:image/png;base64," + base64_encode(picture), picture},
        {"data:video/mp4;base64," + base64_encode(picture) + ",trailing", picture},
        {"data:,", ""},
    };
    for (const auto& c : cases) {
        auto reply = import_bytes(R"({"name":"N","author":"A","background":")" + c.background + "\"}");
        ASSERT_TRUE(reply) << c.background << ": " << reply.error();
        const std::string id = (*reply)["backgroundId"].get<std::string>();
        ASSERT_TRUE(id.starts_with("u:theme-") && id.ends_with(".png")) << id;
        const fs::path file = backgrounds_dir(*t.app) / id.substr(2);
        EXPECT_EQ(read_file(file), c.bytes);
        EXPECT_EQ(settings().backgroundId, id);
        EXPECT_EQ(settings().userTheme->name, "N");
        EXPECT_EQ(settings().userTheme->bgId, std::nullopt);
        fs::remove(file);  // the next import may read the same clock
    }
}

TEST_F(ThemeFileCommandsTest, ImportWhoseBackgroundCannotBeWrittenStoresNothing) {
    set_theme(dusk(), "b:space.png");
    write_file(backgrounds_dir(*t.app), "a file where the folder should be");
    auto reply = import_bytes(R"({"name":"N","background":"data:,QUJD"})");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), std::make_error_code(std::errc::not_a_directory).message());
    EXPECT_EQ(settings().userTheme, dusk());
    EXPECT_FALSE(fs::exists(t.store_file()));
}

TEST_F(ThemeFileCommandsTest, ExportCarriesTheCurrentBackgroundAsPng) {
    const std::string jpeg("\xff\xd8\xff\xe0 jpeg", 9);
    const std::string video("\0\0\0\x18" "ftypmp42", 12);
    struct Case {
        std::string name;
        std::optional<std::string> bytes;  // nothing: a folder stands under the name
    };
    const Case cases[] = {{"mine.jpg", jpeg}, {"clip.mp4", video}, {"folder.png", std::nullopt}};
    for (const auto& c : cases) {
        const fs::path file = backgrounds_dir(*t.app) / c.name;
        if (c.bytes)
            write_file(file, *c.bytes);
        else
            fs::create_directories(file);
        set_theme(dusk(), "u:" + c.name);
        const fs::path target = outside / (c.name + ".vlstyle");
        t.host->save_answers = {DialogChoice::chosen(target)};
        ASSERT_TRUE(theme_export(t.app, state)) << c.name;
        EXPECT_EQ(read_file(target), write_vlstyle(dusk(), c.bytes)) << c.name;
        if (c.bytes) {
            EXPECT_NE(read_file(target).find("\"background\": \"data:image/png;base64,"), std::string::npos) << c.name;
        }
    }
}

TEST_F(ThemeFileCommandsTest, ExportThenImportGivesTheThemeBack) {
    const std::string picture("\x89PNG\r\n\x1a\n picture", 17);
    write_file(backgrounds_dir(*t.app) / "mine.png", picture);
    set_theme(dusk(), "u:mine.png");
    const fs::path target = outside / "round.vlstyle";
    t.host->save_answers = {DialogChoice::chosen(target)};
    ASSERT_TRUE(theme_export(t.app, state));

    set_theme(UserTheme{}, "b:space.png");
    t.host->open_answers = {DialogChoice::chosen(target)};
    const Json reply = theme_import(t.app, state).value();

    UserTheme expected = dusk();
    expected.bgId.reset();  // a theme file never names a background by id
    const std::string id = reply["backgroundId"].get<std::string>();
    EXPECT_EQ(dump_compact(reply), "{\"theme\":" + write_user_theme(expected) + ",\"backgroundId\":\"" + id + "\"}");
    ASSERT_TRUE(id.starts_with("u:theme-")) << id;
    EXPECT_EQ(read_file(backgrounds_dir(*t.app) / id.substr(2)), picture);
    EXPECT_EQ(settings().userTheme, expected);
    EXPECT_EQ(settings().backgroundId, id);
    EXPECT_EQ(read_file(t.store_file()), write_store_shape_pretty(*state.store.lock()));
}
