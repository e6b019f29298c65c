#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "core/base64.h"
#include "core/records_json.h"
#include "personal/background_list.h"
#include "personal/media_check.h"
#include "personal/personal_commands.h"
#include "personal/personal_dirs.h"
#include "personal/theme_file.h"
#include "core/text.h"
#include "support/png_fixture.h"
#include "support/picture_fixtures.h"
#include "support/test_app.h"
#include "support/video_fixtures.h"

namespace fs = std::filesystem;

namespace {

void sparse_file(const fs::path& path, std::uintmax_t size) {
    write_file(path, "");
    fs::resize_file(path, size);
}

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

TEST_F(ThemeFileCommandsTest, ExportLeavesThePlayersFilesAlone) {
    set_theme(dusk(), "u:gone.png");
    const std::string theme = write_vlstyle(dusk(), std::nullopt);

    // A file of the player's named like the chosen one with ".tmp" added stays as it is.
    const fs::path target = outside / "Dusk.vlstyle";
    write_file(outside / "Dusk.vlstyle.tmp", "the player's notes");
    t.host->save_answers = {DialogChoice::chosen(target)};
    ASSERT_TRUE(theme_export(t.app, state));
    EXPECT_EQ(read_file(target), theme);
    EXPECT_EQ(read_file(outside / "Dusk.vlstyle.tmp"), "the player's notes");

    // A chosen link is refused with a text: neither the link nor the file it leads to changes.
    write_file(outside / "real.vlstyle", "older theme");
    fs::create_symlink(outside / "real.vlstyle", outside / "link.vlstyle");
    t.host->save_answers = {DialogChoice::chosen(outside / "link.vlstyle")};
    auto reply = theme_export(t.app, state);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(),
              "Тема не сохранена: выбранный файл — символическая ссылка: " + (outside / "link.vlstyle").string());
    EXPECT_TRUE(fs::is_symlink(outside / "link.vlstyle"));
    EXPECT_EQ(read_file(outside / "real.vlstyle"), "older theme");

    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(outside)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"Dusk.vlstyle", "Dusk.vlstyle.tmp", "real.vlstyle", "link.vlstyle"}));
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
    const std::string picture = background_of("x.png");
    const std::string video = background_of("x.webm");
    const std::string mp4 = background_of("x.mp4");
    // Inside the picture bounds, yet a "video" of nearly five times the video bound when the page
    // plays it as one.
    const std::string large = make_png({.width = 8000, .height = 5000, .color_type = 0, .bit_depth = 1});
    struct Case {
        std::string background;
        std::string bytes;
        std::string ending;
    };
    // Only the piece after the first comma is decoded. The file is named by what it holds, whatever
    // the media type says: the page plays a file as a video by its ending.
    const Case cases[] = {
        {"data:image/png;base64," + base64_encode(picture), picture, ".png"},
        {"data:image/jpeg;base64," + base64_encode(picture), picture, ".png"},
        {"data:video/mp4;base64," + base64_encode(picture) + ",trailing", picture, ".png"},
        {"data:Video/WebM;codecs=vp9;base64," + base64_encode(picture), picture, ".png"},
        {"data:video/webm;base64," + base64_encode(large), large, ".png"},
        {"Data:video/WEBM," + base64_encode(picture), picture, ".png"},
        {"video/mp4;base64," + base64_encode(picture), picture, ".png"},
        {"data:video/webm;base64," + base64_encode(video), video, ".webm"},
        {"data:image/png;base64," + base64_encode(video), video, ".webm"},
        {"data:video/webm;base64," + base64_encode(mp4), mp4, ".mp4"},
        {"data:image/gif;base64," + base64_encode(background_of("x.jpg")), background_of("x.jpg"), ".jpg"},
        {"data:image/png;base64," + base64_encode(background_of("x.webp")), background_of("x.webp"), ".webp"},
        {"data:image/png;base64," + base64_encode(background_of("x.gif")), background_of("x.gif"), ".gif"},
    };
    // Each import keeps its own file, however quickly they follow each other: none is written over.
    std::map<std::string, std::string> stored;
    for (const auto& c : cases) {
        auto reply = import_bytes(R"({"name":"N","author":"A","background":")" + c.background + "\"}");
        ASSERT_TRUE(reply) << c.background << ": " << reply.error();
        const std::string id = (*reply)["backgroundId"].get<std::string>();
        ASSERT_TRUE(id.starts_with("u:theme-") && id.ends_with(c.ending)) << id;
        const fs::path file = backgrounds_dir(*t.app) / id.substr(2);
        EXPECT_EQ(read_file(file), c.bytes);
        EXPECT_EQ(settings().backgroundId, id);
        EXPECT_EQ(settings().userTheme->name, "N");
        EXPECT_EQ(settings().userTheme->bgId, std::nullopt);
        // The page is offered it: its name says what it holds.
        const auto listed = list_backgrounds(*t.app);
        EXPECT_TRUE(std::ranges::any_of(listed, [&](const BackgroundEntry& e) { return e.id == id; })) << id;
        EXPECT_TRUE(stored.emplace(id, c.bytes).second) << id << " again";
    }
    for (const auto& [id, bytes] : stored) EXPECT_EQ(read_file(backgrounds_dir(*t.app) / id.substr(2)), bytes) << id;
}

TEST_F(ThemeFileCommandsTest, ImportWhoseBackgroundCannotBeWrittenStoresNothing) {
    set_theme(dusk(), "b:space.png");
    write_file(backgrounds_dir(*t.app), "a file where the folder should be");
    auto reply = import_bytes(R"({"name":"N","background":"data:,)" + base64_encode(background_of("x.png")) + "\"}");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), std::make_error_code(std::errc::not_a_directory).message());
    EXPECT_EQ(settings().userTheme, dusk());
    EXPECT_FALSE(fs::exists(t.store_file()));
}

TEST_F(ThemeFileCommandsTest, ExportCarriesTheCurrentBackgroundWithItsMediaType) {
    const std::string jpeg = background_of("mine.jpg");
    const std::string video = background_of("clip.mp4");
    struct Case {
        std::string name;
        std::optional<std::string> bytes;  // nothing: a folder stands under the name
        const char* media_type;
    };
    const Case cases[] = {
        {"mine.jpg", jpeg, "image/jpeg"}, {"clip.mp4", video, "video/mp4"}, {"folder.png", std::nullopt, ""}};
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
        EXPECT_EQ(read_file(target), write_vlstyle(dusk(), c.bytes, c.media_type)) << c.name;
        if (c.bytes) {
            EXPECT_NE(read_file(target).find(std::string("\"background\": \"data:") + c.media_type + ";base64,"),
                      std::string::npos)
                << c.name;
        }
    }
}

TEST_F(ThemeFileCommandsTest, ExportThenImportGivesTheThemeBack) {
    const std::string picture = background_of("mine.png");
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

TEST_F(ThemeFileCommandsTest, AVideoBackgroundStaysAVideoThroughExportImportAndTheWorkshop) {
    const std::string video = background_of("clip.mp4");
    write_file(backgrounds_dir(*t.app) / "clip.mp4", video);
    set_theme(dusk(), "u:clip.mp4");
    const fs::path target = outside / "clip.vlstyle";
    t.host->save_answers = {DialogChoice::chosen(target)};
    ASSERT_TRUE(theme_export(t.app, state));

    t.host->open_answers = {DialogChoice::chosen(target)};
    const std::string imported = theme_import(t.app, state).value()["backgroundId"].get<std::string>();
    ASSERT_TRUE(imported.starts_with("u:theme-") && imported.ends_with(".mp4")) << imported;
    EXPECT_EQ(read_file(backgrounds_dir(*t.app) / imported.substr(2)), video);

    // The same data URL as a workshop work's preview.
    const auto style = read_vlstyle(read_file(target)).value();
    WorkshopItem item;
    item.title = "Clip";
    item.theme = dusk();
    item.preview = style.background;
    const std::string id = workshop_publish(t.app, state, item).value()["id"].get<std::string>();
    const std::string installed = workshop_install(t.app, state, id).value()["backgroundId"].get<std::string>();
    ASSERT_TRUE(installed.starts_with("u:workshop-") && installed.ends_with(".mp4")) << installed;
    EXPECT_EQ(read_file(backgrounds_dir(*t.app) / installed.substr(2)), video);
    EXPECT_EQ(settings().backgroundId, installed);

    // Both are listed as the player's videos, and the page gets them back as videos.
    const Json url = background_get_data_url(t.app, (backgrounds_dir(*t.app) / installed.substr(2)).string()).value();
    EXPECT_TRUE(url.get<std::string>().starts_with("data:video/mp4;base64,"));
}

TEST_F(ThemeFileCommandsTest, ExportReadsTheBackgroundOnlyInsideTheBackgroundFolders) {
    // A listed name that leads out of the folders, or to a file too large for the page, carries no
    // background, just as the page could not get it either.
    const std::string picture = background_of("inner.png");
    write_file(outside / "secret.png", picture);
    fs::create_directories(backgrounds_dir(*t.app));
    fs::create_symlink(outside / "secret.png", backgrounds_dir(*t.app) / "link.png");
    sparse_file(backgrounds_dir(*t.app) / "huge.png", kBackgroundSizeLimit + 1);
    write_file(backgrounds_dir(*t.app) / "inner.png", picture);
    fs::create_symlink(backgrounds_dir(*t.app) / "inner.png", backgrounds_dir(*t.app) / "inner-link.png");

    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"u:link.png", std::nullopt}, {"u:huge.png", std::nullopt}, {"u:inner-link.png", picture}};
    for (const auto& [id, bytes] : cases) {
        set_theme(dusk(), id);
        const fs::path target = outside / "out.vlstyle";
        t.host->save_answers = {DialogChoice::chosen(target)};
        ASSERT_TRUE(theme_export(t.app, state)) << id;
        EXPECT_EQ(read_file(target), write_vlstyle(dusk(), bytes)) << id;
    }
}

TEST_F(ThemeFileCommandsTest, ImportRefusesTextsPastTheirBounds) {
    set_theme(dusk(), "b:space.png");
    const Settings before = settings();
    const std::string picture = base64_encode(background_of("x.png"));
    struct Case {
        std::string file;
        std::string error;
    };
    const Case cases[] = {
        {R"({"name":")" + std::string(1 << 20, 'n') + R"(","background":"data:image/png;base64,)" + picture + "\"}",
         "Название темы длиннее 100 символов"},
        {R"({"author":")" + std::string(101, 'a') + "\"}", "Автор темы длиннее 100 символов"},
        {R"({"colors":{"line2":")" + std::string(65, '#') + "\"}}", "Цвет темы «line2» длиннее 64 символов"},
    };
    for (const auto& c : cases) {
        auto reply = import_bytes(c.file);
        ASSERT_FALSE(reply) << c.error;
        EXPECT_EQ(reply.error(), c.error);
    }
    EXPECT_EQ(settings(), before);
    EXPECT_TRUE(background_files().empty());
    EXPECT_FALSE(fs::exists(t.store_file()));
}

TEST_F(ThemeFileCommandsTest, ImportRefusesFilesItCouldNotHoldOrShow) {
    set_theme(dusk(), "b:space.png");
    const Settings before = settings();
    // Refused before it is read: the file is sparse, reading it would take its whole size.
    sparse_file(outside / "huge.vlstyle", 96ull * 1024 * 1024 + 1);
    t.host->open_answers = {DialogChoice::chosen(outside / "huge.vlstyle")};
    EXPECT_EQ(theme_import(t.app, state).error(), "Файл темы слишком большой (больше 96 МБ)");

    // A background beyond what the page shows is refused with the theme.
    const std::string too_large = base64_encode(std::string(kBackgroundSizeLimit + 1, 'x'));
    auto reply = import_bytes(R"({"name":"N","background":"data:video/mp4;base64,)" + too_large + "\"}");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "Фон темы слишком большой (больше 50 МБ): лаунчер не сможет его показать");
    EXPECT_EQ(settings(), before);
    EXPECT_TRUE(background_files().empty());

    // Length alone says nothing: a piece as long that is not Base64 is no background, and the theme
    // comes in without one.
    const std::string not_base64(too_large.size(), '!');
    reply = import_bytes(R"({"name":"N","background":"data:video/mp4;base64,)" + not_base64 + "\"}");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ((*reply)["backgroundId"], nullptr);
    EXPECT_EQ(settings().userTheme->name, "N");
    EXPECT_EQ(settings().backgroundId, "b:space.png");
    EXPECT_TRUE(background_files().empty());
}

// A theme file of under a megabyte whose PNG names 16000 × 16000 pixels: the web process would hold
// gigabytes for it at every start. Refused with the picture's size; nothing is stored.
TEST_F(ThemeFileCommandsTest, ImportRefusesABackgroundPastThePixelBounds) {
    set_theme(dusk(), "b:space.png");
    const Settings before = settings();
    const std::string huge = make_png({.width = 16000, .height = 16000, .color_type = 0, .bit_depth = 1});
    const std::string file = write_vlstyle(dusk(), huge);
    ASSERT_LT(file.size(), 1'000'000u);
    auto reply = import_bytes(file);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(),
              "Картинка слишком большая: 16000×16000 пикселей (можно до 8192 по стороне и до 40 мегапикселей)");
    EXPECT_EQ(settings(), before);
    EXPECT_TRUE(background_files().empty());
    EXPECT_FALSE(fs::exists(t.store_file()));

    // A stored one (put there by hand) is not exported either, nor one no check measures: the file
    // would be refused on import.
    for (const auto& [name, bytes] : {std::pair{"huge.png", huge}, std::pair{"bitmap.png", make_bmp_rle(16000, 16000)}}) {
        write_file(backgrounds_dir(*t.app) / name, bytes);
        set_theme(dusk(), std::string("u:") + name);
        t.host->save_answers = {DialogChoice::chosen(outside / "out.vlstyle")};
        ASSERT_TRUE(theme_export(t.app, state)) << name;
        EXPECT_EQ(read_file(outside / "out.vlstyle"), write_vlstyle(dusk(), std::nullopt)) << name;
    }
}

// The web view decodes a theme's background by its content, whatever its data URL's type: a 1,080-byte
// BMP sent as a PNG claims 16000 × 16000 pixels there, one VP8 frame as much. What no check measures
// is refused with the one text, a video past its bounds with its size; nothing is stored.
TEST_F(ThemeFileCommandsTest, ImportRefusesABackgroundThatWasNotMeasured) {
    set_theme(dusk(), "b:space.png");
    const Settings before = settings();
    const std::string bmp = make_bmp_rle(16000, 16000);
    const std::string huge_video =
        mux_video(Muxer::WebM, "video/x-vp8,width=320,height=240", {{vp8_key_frame(16000, 16000)}});
    const struct {
        std::string data_url;
        std::string text;  // the start of the refusal's text
    } cases[] = {
        {"data:image/png;base64," + base64_encode(bmp), std::string(kNotMeasuredMedia)},
        {"data:image/png;base64," + base64_encode(make_svg(16000, 16000)), std::string(kNotMeasuredMedia)},
        {"data:image/png;base64,", std::string(kNotMeasuredMedia)},  // no bytes are no picture
        {"data:video/webm;base64," + base64_encode(huge_video), "Видео слишком большое: 16000×16000"},
        {"data:image/png;base64," + base64_encode(many_frames_apng(1920, 1080)),
         "Анимация слишком большая: 20000 кадров по 1920×1080"},
    };
    for (const auto& c : cases) {
        auto reply = import_bytes(R"({"name":"N","background":")" + c.data_url + "\"}");
        ASSERT_FALSE(reply) << c.text;
        EXPECT_TRUE(reply.error().starts_with(c.text)) << reply.error();
    }
    EXPECT_EQ(settings(), before);
    EXPECT_TRUE(background_files().empty());
    EXPECT_FALSE(fs::exists(t.store_file()));
}

// A name of 100 emoji is allowed, and four bytes each: the proposed file name gives way to the
// 255 bytes a folder entry can hold, at a character's start, and keeps its ending.
TEST_F(ThemeFileCommandsTest, TheProposedNameFitsAFolderEntry) {
    UserTheme emoji = dusk();
    emoji.name.clear();
    for (int i = 0; i < 100; ++i) emoji.name += "\U0001F3A8";
    set_theme(emoji, "b:space.png");
    const fs::path folder = outside / "proposed";
    fs::create_directories(folder);
    t.host->save_answers = {DialogChoice::cancelled()};
    (void)theme_export(t.app, state);
    ASSERT_FALSE(t.host->save_names_seen.empty());
    const std::string proposed = t.host->save_names_seen.back();
    EXPECT_LE(proposed.size(), 255u);
    EXPECT_TRUE(proposed.ends_with(".vlstyle"));
    EXPECT_EQ(to_valid_utf8(proposed), proposed);
    EXPECT_TRUE(proposed.starts_with("\U0001F3A8\U0001F3A8"));

    // The player takes it as proposed: the file is written.
    t.host->save_answers = {DialogChoice::chosen(folder / proposed)};
    auto written = theme_export(t.app, state);
    ASSERT_TRUE(written) << written.error();
    EXPECT_TRUE(fs::exists(folder / proposed));
    EXPECT_EQ(proposed_theme_file_name("a b/c"), "a_b_c.vlstyle");
}

// An export over a file the player made private leaves it private.
TEST_F(ThemeFileCommandsTest, ExportKeepsTheModeOfTheFileItReplaces) {
    set_theme(dusk(), "b:space.png");
    // The owner's read and write are never dropped: a file the player made read-only is written 0644.
    for (const auto& [mode, kept] : {std::pair<mode_t, mode_t>{0600, 0600}, {0640, 0640}, {0444, 0644}}) {
        const fs::path target = outside / ("kept-" + std::to_string(mode) + ".vlstyle");
        write_file(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        t.host->save_answers = {DialogChoice::chosen(target)};
        ASSERT_TRUE(theme_export(t.app, state));
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, kept);
        EXPECT_NE(read_file(target), "old");
    }
}
