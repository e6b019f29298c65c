/*
 * Tests the workshop commands (list, publish, install, uninstall and like) against a started
 * TestApp, mostly by calling the command functions directly and a few times through the
 * dispatcher. Each test seeds workshop.json with put, runs a command and then checks three places:
 * the reply, the list read back from disk by stored(), and the settings in the store. The checks
 * show an order: the list is written first, and the store and the backgrounds folder change only
 * after that write succeeds. Works on disk that break a bound are dropped or trimmed the first
 * time the list is read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/base64.h"
#include "app/dispatcher.h"
#include "core/records_json.h"
#include "net/file_checks.h"
#include "personal/personal_commands.h"
#include "personal/personal_dirs.h"
#include "personal/personal_records_json.h"
#include "personal/workshop_file.h"
#include "support/file_size_limit.h"
#include "personal/media_check.h"
#include "support/peak_memory.h"
#include "support/picture_fixtures.h"
#include "support/png_fixture.h"
#include "support/test_app.h"
#include "support/video_fixtures.h"

namespace fs = std::filesystem;

namespace {

// Fills every colour field with a fixed string, so two themes built here compare equal exactly
// when their name and background id match.
UserTheme theme_named(std::string name, std::optional<std::string> bg_id = std::nullopt) {
    return UserTheme{std::move(name), "A", std::move(bg_id), "1", "2", "3", "4", "5", "6", "7", "8", "9", "10",
                     "11", "12"};
}

// The theme is named after the id, so works with different ids carry different themes; likes,
// downloads, liked and preview keep WorkshopItem's defaults (downloads and likes count up from
// zero in the tests below).
WorkshopItem work(std::string id, bool installed = false) {
    WorkshopItem item;
    item.id = std::move(id);
    item.title = "Title";
    item.author = "Автор";
    item.description = "Desc";
    item.theme = theme_named(item.id);
    item.created = 1;
    item.installed = installed;
    return item;
}

// t is declared before state, so it is built first; state's initializer calls t.start() and keeps
// a reference into the started app.
struct WorkshopCommandsTest : ::testing::Test {
    TestApp t;
    AppState& state = t.start();

    // A known built-in background, so each install test can tell whether the install kept it,
    // replaced it or cleared it.
    WorkshopCommandsTest() { state.store.lock()->settings.backgroundId = "b:space.png"; }

    fs::path file() const { return t.data_dir() / "workshop.json"; }
    void put(const std::vector<WorkshopItem>& list) { write_file(file(), write_workshop_list(list)); }
    // value() ends the test if the file no longer parses, so every stored() call also checks that
    // the command wrote a readable list.
    std::vector<WorkshopItem> stored() { return read_workshop_list(read_file(file())).value(); }
    // Returns a copy taken under the store's lock, not a live view, so call it again after each
    // command.
    Settings settings() { return state.store.lock()->settings; }
};

}  // namespace

// With no workshop.json the list is seeded with three team works, and that seed is written at
// once, so the reply and the file agree.
TEST_F(WorkshopCommandsTest, ListRepliesTheListAndKeepsOneInstalled) {
    // A new installation: the team works, written at once.
    const Json seeded = workshop_list(t.app).value();
    ASSERT_EQ(seeded.size(), 3u);
    EXPECT_EQ(seeded[0]["id"], "w-team-amber");
    EXPECT_EQ(dump_compact(seeded), dump_compact(record_to_json(stored())));

    // Only the first installed work keeps its flag, and the repair is written once.
    put({work("a"), work("b", true), work("c", true), work("d", true)});
    // Of b, c and d, which are all marked installed, only b (the first) keeps the flag; the
    // repaired list is both the reply and the file.
    const Json repaired = workshop_list(t.app).value();
    const std::vector<WorkshopItem> expected{work("a"), work("b", true), work("c"), work("d")};
    EXPECT_EQ(dump_compact(repaired), dump_compact(record_to_json(expected)));
    EXPECT_EQ(stored(), expected);
    // These lists have at most one installed work, so nothing needs repair; the leading space
    // would be lost by any rewrite, which proves the file was left alone.
    for (const auto& list : {expected, std::vector<WorkshopItem>{work("a")}, std::vector<WorkshopItem>{}}) {
        write_file(file(), " " + write_workshop_list(list));  // a rewrite would drop the space
        EXPECT_EQ(dump_compact(workshop_list(t.app).value()), dump_compact(record_to_json(list)));
        EXPECT_EQ(read_file(file()), " " + write_workshop_list(list)) << "nothing to repair, nothing written";
    }
}

TEST_F(WorkshopCommandsTest, PublishAppendsWithANewIdAndClock) {
    put({work("old")});
    state.store.lock()->settings.nickname = "Steve";
    // An empty id and a created value of 0 stand for what the page sends; publish fills in both.
    WorkshopItem sent = work("", true);  // the page sends an empty id and created 0
    sent.created = 0;
    sent.author = "Sent Author";
    sent.likes = 7;
    sent.preview = "data:image/png;base64," + base64_encode(background_of("x.png"));

    // The id's clock falls between the two readings and is no later than created; for example,
    // before=1000, id "w-1003", created 1004 and after 1005 passes.
    const std::uint64_t before = now_ms();
    const Json reply = workshop_publish(t.app, state, sent).value();
    const std::uint64_t after = now_ms();
    const std::vector<WorkshopItem> list = stored();
    ASSERT_EQ(list.size(), 2u);
    const WorkshopItem& made = list[1];
    EXPECT_EQ(dump_compact(reply), dump_compact(record_to_json(made)));
    ASSERT_TRUE(made.id.starts_with("w-"));
    const std::uint64_t id_clock = std::stoull(made.id.substr(2));
    EXPECT_GE(id_clock, before);
    EXPECT_LE(id_clock, made.created);
    EXPECT_LE(made.created, after);
    WorkshopItem expected = sent;
    expected.id = made.id;
    expected.created = made.created;
    // With a nickname set, the author field is kept as sent and not replaced by the nickname.
    EXPECT_EQ(made, expected) << "the rest stays as sent, the author included";

    // Without a nickname the author is the generic player; the same theme twice gives two works.
    state.store.lock()->settings.nickname = "";
    // With the nickname empty, the same work is published again and its author becomes "Игрок";
    // the theme is copied unchanged, so duplicates are allowed.
    ASSERT_TRUE(workshop_publish(t.app, state, sent));
    const std::vector<WorkshopItem> after_second = stored();
    ASSERT_EQ(after_second.size(), 3u);
    EXPECT_EQ(after_second[2].author, "Игрок");
    EXPECT_EQ(after_second[2].theme, after_second[1].theme);

    // Two installed works now: the list keeps the first.
    const Json listed = workshop_list(t.app).value();
    // sent had installed=true, so two works now carry the flag; the list keeps it only on the
    // earlier one, at index 1.
    EXPECT_TRUE(listed[1]["installed"].get<bool>());
    EXPECT_FALSE(listed[2]["installed"].get<bool>());
}

// Installing the same work twice counts two downloads and leaves only that work flagged; the
// reply's backgroundId is null, so the current background stays.
TEST_F(WorkshopCommandsTest, InstallBuiltinWork) {
    for (std::uint64_t round = 1; round <= 2; ++round) {
        const Json reply = workshop_install(t.app, state, "w-team-neon").value();
        const std::vector<WorkshopItem> list = stored();
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[2].downloads, round);
        EXPECT_TRUE(list[2].installed);
        EXPECT_FALSE(list[0].installed || list[1].installed);
        EXPECT_EQ(settings().userTheme, list[2].theme);
        EXPECT_EQ(settings().backgroundId, "b:space.png");
        EXPECT_EQ(dump_compact(reply), "{\"theme\":" + write_user_theme(list[2].theme) + ",\"backgroundId\":null}");
    }
    // No picture was written, so the backgrounds folder was never created.
    EXPECT_FALSE(fs::exists(backgrounds_dir(*t.app)));
}

// Four works: p has a GIF preview and a theme background, g has only a theme background, x has a
// preview with no comma and no theme background, and y has an undecodable Base64 preview and an
// empty theme background.
TEST_F(WorkshopCommandsTest, InstallTakesTheBackgroundFromPreviewElseTheme) {
    const std::string picture = background_of("x.gif");
    WorkshopItem with_preview = work("p");
    with_preview.theme.bgId = "b:forest.jpg";
    with_preview.preview = "data:image/gif;base64," + base64_encode(picture);
    WorkshopItem with_bg_id = work("g");
    with_bg_id.theme.bgId = "u:elsewhere.png";
    WorkshopItem broken_preview = work("x");
    broken_preview.preview = "no comma";
    WorkshopItem bad_base64 = work("y");
    bad_base64.theme.bgId = "";
    bad_base64.preview = "data:image/png;base64,QQ";
    put({with_preview, with_bg_id, broken_preview, bad_base64});

    const Json reply = workshop_install(t.app, state, "p").value();
    const std::string id = reply["backgroundId"].get<std::string>();
    // The picture is saved under a name that starts with "workshop-", and its extension comes from
    // the data URL's type (gif here).
    ASSERT_TRUE(id.starts_with("u:workshop-") && id.ends_with(".gif")) << id;
    EXPECT_EQ(read_file(backgrounds_dir(*t.app) / id.substr(2)), picture);
    EXPECT_EQ(settings().backgroundId, id) << "the picture wins over the theme's own background";
    EXPECT_EQ(settings().userTheme, with_preview.theme);

    // With no usable preview, the theme's own bgId becomes the setting while the reply's
    // backgroundId stays null.
    EXPECT_EQ(workshop_install(t.app, state, "g").value()["backgroundId"], Json(nullptr));
    EXPECT_EQ(settings().backgroundId, "u:elsewhere.png");

    // theme_named leaves bgId empty as nullopt, so x changes nothing: the background set by g
    // remains.
    EXPECT_EQ(workshop_install(t.app, state, "x").value()["backgroundId"], Json(nullptr));
    EXPECT_EQ(settings().backgroundId, "u:elsewhere.png") << "no picture, no bgId: the background stays";

    // An empty-string bgId is not the same as no bgId: it clears the setting to "".
    EXPECT_EQ(workshop_install(t.app, state, "y").value()["backgroundId"], Json(nullptr));
    EXPECT_EQ(settings().backgroundId, "");

    // Each install moves the single installed flag, so only y, the last one installed, keeps it.
    const std::vector<WorkshopItem> list = stored();
    EXPECT_EQ(list[3].installed, true);
    EXPECT_EQ(list[0].installed || list[1].installed || list[2].installed, false);
}

// A small animation is a background like a still picture: published, listed and installed.
TEST_F(WorkshopCommandsTest, ASmallAnimationIsAPreviewLikeAPicture) {
    // An animated PNG is accepted at publish and written byte for byte at install, with a .png
    // extension.
    const std::string loop = small_animation_apng();
    WorkshopItem sent = work("");
    sent.preview = "data:image/png;base64," + base64_encode(loop);
    const std::string id = workshop_publish(t.app, state, sent).value()["id"].get<std::string>();
    const std::string background = workshop_install(t.app, state, id).value()["backgroundId"].get<std::string>();
    ASSERT_TRUE(background.starts_with("u:workshop-") && background.ends_with(".png")) << background;
    EXPECT_EQ(read_file(backgrounds_dir(*t.app) / background.substr(2)), loop);
}

// A file in place of the backgrounds folder makes the picture unwritable; the install still
// succeeds and falls back to the theme's bgId.
TEST_F(WorkshopCommandsTest, InstallWhosePictureCannotBeWrittenGoesOnWithoutIt) {
    WorkshopItem item = work("p", false);
    item.theme.bgId = "b:forest.jpg";
    item.preview = "data:image/png;base64," + base64_encode(background_of("x.png"));
    put({item});
    write_file(backgrounds_dir(*t.app), "a file where the folder should be");
    const Json reply = workshop_install(t.app, state, "p").value();
    EXPECT_EQ(reply["backgroundId"], Json(nullptr));
    EXPECT_EQ(settings().backgroundId, "b:forest.jpg");
}

// Ids are matched exactly: a different case, a trailing space or an empty id all miss. The list
// file keeps its bytes, the store file is never created, and the theme stays.
TEST_F(WorkshopCommandsTest, InstallOfAnUnknownIdChangesNothing) {
    put({work("a", true)});
    state.store.lock()->settings.userTheme = theme_named("mine");
    const std::string before = read_file(file());
    for (const char* id : {"b", "A", "a ", ""}) EXPECT_EQ(workshop_install(t.app, state, id).error(), "Работа не найдена");
    EXPECT_EQ(read_file(file()), before);
    EXPECT_FALSE(fs::exists(t.store_file()));
    EXPECT_EQ(settings().userTheme, theme_named("mine"));
}

// Two works share the id d: one install flags both and gives each a download, and e loses its
// flag.
TEST_F(WorkshopCommandsTest, RepeatedIdsActOnEveryMatch) {
    put({work("d"), work("e", true), work("d")});
    ASSERT_TRUE(workshop_install(t.app, state, "d"));
    std::vector<WorkshopItem> list = stored();
    EXPECT_TRUE(list[0].installed && list[2].installed);
    EXPECT_FALSE(list[1].installed);
    EXPECT_EQ(list[0].downloads + list[2].downloads, 2u);

    ASSERT_TRUE(workshop_like(t.app, "d"));
    list = stored();
    EXPECT_EQ(list[0].likes + list[2].likes, 2u);
}

// The store's background is changed by hand after the install, to check that uninstall leaves it
// alone.
TEST_F(WorkshopCommandsTest, UninstallClearsTheFlagAndAlwaysTheTheme) {
    put({work("a", true), work("b")});
    ASSERT_TRUE(workshop_install(t.app, state, "a"));
    state.store.lock()->settings.backgroundId = "u:kept.png";

    // The theme is cleared and the store saved even though no work matched; the list keeps a's
    // flag.
    EXPECT_EQ(workshop_uninstall(t.app, state, "nobody").value(), Json(nullptr));
    EXPECT_EQ(settings().userTheme, std::nullopt) << "cleared for any id";
    EXPECT_TRUE(stored()[0].installed);
    EXPECT_NE(read_file(t.store_file()).find("\"userTheme\": null"), std::string::npos);

    ASSERT_TRUE(workshop_uninstall(t.app, state, "a"));
    const std::vector<WorkshopItem> list = stored();
    ASSERT_EQ(list.size(), 2u) << "the work stays in the list";
    EXPECT_FALSE(list[0].installed);
    // Uninstall keeps the download count from the earlier install.
    EXPECT_EQ(list[0].downloads, 1u);
    EXPECT_EQ(settings().backgroundId, "u:kept.png");
}

// c counts 41 likes; z is marked liked with zero likes, a state only a hand-edited list can have.
TEST_F(WorkshopCommandsTest, LikeToggles) {
    WorkshopItem liked_at_zero = work("z");
    liked_at_zero.liked = true;
    WorkshopItem counted = work("c");
    counted.likes = 41;
    put({counted, liked_at_zero});

    Json reply = workshop_like(t.app, "c").value();
    EXPECT_EQ(reply[0]["likes"], 42);
    EXPECT_EQ(reply[0]["liked"], true);
    reply = workshop_like(t.app, "c").value();
    EXPECT_EQ(reply[0]["likes"], 41);
    EXPECT_EQ(reply[0]["liked"], false);

    reply = workshop_like(t.app, "z").value();
    // Unliking at zero leaves zero, not a wrapped-around count, and clears liked.
    EXPECT_EQ(reply[1]["likes"], 0) << "never below zero";
    EXPECT_EQ(reply[1]["liked"], false);
    EXPECT_EQ(dump_compact(reply), dump_compact(record_to_json(stored())));

    // An id nobody has: the same list, written again.
    const std::vector<WorkshopItem> before = stored();
    // Even for an unknown id, like rewrites the list; the leading space disappears, which shows
    // the write happened.
    write_file(file(), " " + write_workshop_list(before));
    EXPECT_EQ(dump_compact(workshop_like(t.app, "nobody").value()), dump_compact(record_to_json(before)));
    EXPECT_EQ(read_file(file()), write_workshop_list(before));
    EXPECT_FALSE(fs::exists(t.store_file())) << "liking never touches the store";
}

// An unreadable list is not replaced by the team works: install finds nothing, and like writes an
// empty list while keeping the old text as workshop.json.bad.
TEST_F(WorkshopCommandsTest, AnUnreadableListIsKeptWhenTheFirstChangeReplacesIt) {
    write_file(file(), "not json");
    EXPECT_EQ(workshop_install(t.app, state, "w-team-amber").error(), "Работа не найдена");
    EXPECT_EQ(dump_compact(workshop_like(t.app, "x").value()), "[]");
    EXPECT_EQ(read_file(file()), "[]");
    EXPECT_EQ(read_file(t.data_dir() / "workshop.json.bad"), "not json");
}

// a carries a real preview, so an install would also write a picture unless the failed list write
// stopped it first.
TEST_F(WorkshopCommandsTest, AListThatCannotBeWrittenIsAnError) {
    WorkshopItem a = work("a");
    a.preview = "data:image/png;base64," + base64_encode(background_of("x.png"));
    put({a});
    // A full disk stops the write.
    std::vector<Result<Json>> replies;
    {
        // The 16-byte file limit lasts only inside these braces, so the checks after them can read
        // the list again.
        FileSizeLimit full_disk(16);
        // The four commands run in this order under the limit, and every one of them has to write
        // the list.
        for (auto reply : {workshop_like(t.app, "a"), workshop_install(t.app, state, "a"),
                           workshop_uninstall(t.app, state, "a"), workshop_publish(t.app, state, work("n"))})
            replies.push_back(std::move(reply));
    }
    for (const auto& reply : replies) {
        ASSERT_FALSE(reply);
        EXPECT_TRUE(reply.error().starts_with("Не удалось сохранить список Workshop: ")) << reply.error();
    }
    // Every write failed, so the file still holds a, the store has no theme, and no picture was
    // saved.
    EXPECT_EQ(stored(), std::vector<WorkshopItem>{a});
    EXPECT_EQ(settings().userTheme, std::nullopt) << "the store follows only a saved list";
    EXPECT_FALSE(fs::exists(backgrounds_dir(*t.app))) << "nor does the preview's picture";
}

// The dispatcher takes an item without liked or preview and drops the unknown "category" field
// from its reply; without likes it rejects the item with the field's name.
TEST_F(WorkshopCommandsTest, DispatcherRowsReadTheirArguments) {
    Json item = record_to_json(work(""));
    item.erase("liked");
    item.erase("preview");
    item["theme"]["category"] = "dark";
    DispatchReply reply = dispatch_command(t.app, "workshop_publish", Json{{"item", item}});
    ASSERT_EQ(reply.kind, DispatchReply::Kind::Ok) << reply.text;
    EXPECT_EQ(reply.text.find("category"), std::string::npos);

    item.erase("likes");
    reply = dispatch_command(t.app, "workshop_publish", Json{{"item", item}});
    EXPECT_EQ(reply.kind, DispatchReply::Kind::Rejected);
    EXPECT_EQ(reply.text, "invalid args `item` for command `workshop_publish`: missing field `likes`");
    // A numeric id is rejected before the command runs.
    reply = dispatch_command(t.app, "workshop_like", Json{{"id", 5}});
    EXPECT_EQ(reply.kind, DispatchReply::Kind::Rejected);
    // Only the first dispatch was saved: the three seeded team works plus the one published.
    EXPECT_EQ(stored().size(), 4u) << "three team works and the one published";
}

// A work that reached the list by hand with a NUL in its background id is not installed: no count, no
// flag, no setting changes.
TEST_F(WorkshopCommandsTest, InstallRefusesAThemeTheSettingsCannotTake) {
    // A 9-byte background id with a NUL byte after "u:a.png"; a hand edit can put it in the list
    // even though publish has no way to.
    WorkshopItem nul = work("nul");
    nul.theme.bgId = std::string("u:a.png\0x", 9);
    put({nul});
    state.store.lock()->settings.userTheme = theme_named("mine");
    const std::string before = read_file(file());
    auto reply = workshop_install(t.app, state, "nul");
    // The install is refused whole: no flag, no download and no setting changes, and the file
    // keeps its bytes.
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().ends_with("expected a string without NUL characters")) << reply.error();
    EXPECT_EQ(read_file(file()), before);
    EXPECT_EQ(settings().userTheme, theme_named("mine"));
    EXPECT_EQ(settings().backgroundId, "b:space.png");
}

// The bounds of a work hold wherever it enters the list: publishing refuses it with the bound's text,
// and a list that holds one already (a hand edit, an older launcher's 105 MB list) is written again
// without it the first time it is read, so no later command reads it again. A preview that is not a
// measured picture's Base64 data URL is the one part that goes alone: its work stays.
TEST_F(WorkshopCommandsTest, WorksPastTheirBoundsNeverStayInTheList) {
    // A 1-bit grayscale PNG with huge dimensions is small on disk, so only measuring its size can
    // refuse it.
    const std::string huge_png =
        base64_encode(make_png({.width = 16000, .height = 16000, .color_type = 0, .bit_depth = 1}));
    const std::string bmp = make_bmp_rle(16000, 16000);
    std::string percent_bmp;
    // Each byte becomes %XX in uppercase hex (byte 0x1F becomes "%1F"), so the text is three times
    // the BMP's length.
    for (const char c : bmp) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        percent_bmp += {'%', kHex[static_cast<unsigned char>(c) >> 4], kHex[static_cast<unsigned char>(c) & 15]};
    }
    const std::string picture = base64_encode(background_of("x.png"));
    // The error expected for any preview that is not a measured picture's Base64 data URL.
    const std::string not_measured(kNotMeasuredMedia);
    // preview_only marks the cases where a hand-stored work survives with only its preview
    // removed; in the others the whole work goes.
    struct Case {
        const char* what;
        std::function<void(WorkshopItem&)> change;
        std::string error;
        bool preview_only = false;
    };
    // The text bounds are in characters: 100 for names, titles and authors, 64 for a colour, 257
    // for a background id and 2000 for a description; the name and background cases go far past
    // theirs.
    const Case cases[] = {
        {"theme name", [](WorkshopItem& w) { w.theme.name = std::string(8 << 20, 'n'); },
         "Название темы длиннее 100 символов"},
        {"theme colour", [](WorkshopItem& w) { w.theme.cyan = std::string(65, 'c'); },
         "Цвет темы «cyan» длиннее 64 символов"},
        {"theme background", [](WorkshopItem& w) { w.theme.bgId = "u:" + std::string(16 << 20, 'b'); },
         "Фон темы длиннее 257 символов"},
        {"title", [](WorkshopItem& w) { w.title = std::string(101, 't'); }, "Название работы длиннее 100 символов"},
        {"description", [](WorkshopItem& w) { w.description = std::string(2001, 'd'); },
         "Описание работы длиннее 2000 символов"},
        {"author", [](WorkshopItem& w) { w.author = std::string(101, 'a'); }, "Автор работы длиннее 100 символов"},
        {"preview", [&](WorkshopItem& w) { w.preview = "data:image/png;base64," + huge_png; },
         "Картинка слишком большая: 16000×16000 пикселей (можно до 8192 по стороне и до 40 мегапикселей)", true},
        {"preview text", [](WorkshopItem& w) { w.preview = std::string(80 << 20, '!'); }, "Картинка работы больше 50 МБ",
         true},
        // Every frame a whole canvas in the web view: 7.06 GB at 36 s.
        {"preview of 20,000 frames over 1920 × 1080",
         [&](WorkshopItem& w) { w.preview = "data:image/png;base64," + base64_encode(many_frames_apng(1920, 1080)); },
         "Анимация слишком большая: 20000 кадров по 1920×1080 пикселей (можно до 8192 по стороне, до 40 мегапикселей "
         "во всех кадрах вместе и до 10000 кадров)",
         true},
        // The web view decodes a preview by its content, whatever its data URL's type says.
        {"preview of a 16000 × 16000 bmp",
         [&](WorkshopItem& w) { w.preview = "data:image/png;base64," + base64_encode(bmp); }, not_measured, true},
        {"preview of a 16000 × 16000 video frame",
         [](WorkshopItem& w) {
             // The container says 320×240, but the VP8 key frame is 16000×16000, and it is the
             // frame's size that is refused.
             w.preview = "data:video/webm;base64," +
                         base64_encode(mux_video(Muxer::WebM, "video/x-vp8,width=320,height=240",
                                                 {{vp8_key_frame(16000, 16000)}}));
         },
         "Видео слишком большое: 16000×16000 пикселей (можно до 4096 по стороне и не больше 3840×2176 по площади)",
         true},
        // The card draws the text as it stands: only a Base64 data URL reads as the bytes measured.
        {"the bmp percent-encoded", [&](WorkshopItem& w) { w.preview = "data:image/png," + percent_bmp; },
         not_measured, true},
        {"a picture's Base64 without the mark", [&](WorkshopItem& w) { w.preview = "data:image/png," + picture; },
         not_measured, true},
        {"a second comma", [&](WorkshopItem& w) { w.preview = "data:image/png;base64," + picture + ",AAAA"; },
         not_measured, true},
        {"no comma", [](WorkshopItem& w) { w.preview = "no comma"; }, not_measured, true},
        {"an address", [](WorkshopItem& w) { w.preview = "https://velmoran.net/x.png"; }, not_measured, true},
        {"nothing", [](WorkshopItem& w) { w.preview = ""; }, not_measured, true},
    };
    // With a nickname set, publish keeps the sent author, so a case fails only because of its own
    // change.
    state.store.lock()->settings.nickname = "Steve";  // the author is kept as sent
    // Each case runs twice: first sent through publish, which must refuse it and leave the file as
    // it was, then written into the file by hand and read back.
    for (const Case& c : cases) {
        put({work("good")});
        const std::string before = read_file(file());
        WorkshopItem sent = work("");
        c.change(sent);
        auto reply = workshop_publish(t.app, state, sent);
        ASSERT_FALSE(reply) << c.what;
        EXPECT_EQ(reply.error(), c.error) << c.what;
        EXPECT_EQ(read_file(file()), before) << c.what;

        WorkshopItem stored_by_hand = work("bad");
        c.change(stored_by_hand);
        put({work("good"), stored_by_hand});
        const Json listed = workshop_list(t.app).value();
        // The work stays with its preview reset, and the trimmed list is written back at once.
        if (c.preview_only) {
            WorkshopItem kept = stored_by_hand;
            kept.preview.reset();
            EXPECT_EQ(listed, record_to_json(std::vector{work("good"), kept})) << c.what;
            EXPECT_EQ(read_file(file()), write_workshop_list({work("good"), kept})) << c.what << ": written again";
            continue;
        }
        // The bad work is dropped from the reply and from the file; since before held only "good",
        // the rewrite matches it byte for byte.
        ASSERT_EQ(listed.size(), 1u) << c.what;
        EXPECT_EQ(listed[0]["id"], "good") << c.what;
        EXPECT_EQ(read_file(file()), before) << c.what << ": written again without it";
        // Once rewritten without it, the dropped work can no longer be installed.
        EXPECT_EQ(workshop_install(t.app, state, "bad").error(), "Работа не найдена") << c.what;
    }
    // The reproduction's text is a few kilobytes: no length bound stops it, only its form.
    EXPECT_EQ(("data:image/png," + percent_bmp).size(), 3255u);
    // An id is the launcher's own ("w-" and the clock); one a hand edit took past its bound goes too.
    put({work("good"), work(std::string(65, 'w'))});
    // The 65-character id is over the id bound, so that work is dropped on reading like the
    // others.
    const Json listed = workshop_list(t.app).value();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], "good");
}

// Each work keeps its bounds, yet works add up: the list's reader takes 128 MiB. Two works with a
// preview text of 60 MiB each still fit; a third would make a list the next reading refuses, which
// would show only the team works and put the player's aside. It is refused, and the list stays.
TEST_F(WorkshopCommandsTest, APublishPastWhatTheListsReaderTakesIsRefused) {
    // The next reply's error depends only on what the list would come to after the third publish.
    put({work("a"), work("b")});
    state.store.lock()->settings.nickname = "Steve";
    WorkshopItem big = work("");
    // A skin-sized picture padded to 45 MiB: 60 MiB of Base64.
    big.preview = "data:image/png;base64," + base64_encode(png_padded_to(make_png({}), 45 << 20));
    // A single work passes its own bounds; only the total that would reach the file is refused.
    ASSERT_TRUE(check_work(big));
    ASSERT_TRUE(workshop_publish(t.app, state, big));
    ASSERT_TRUE(workshop_publish(t.app, state, big));
    const std::string before = read_file(file());
    // Two 60 MiB previews put the file past 120 MiB, which is under the reader's 128 MiB.
    ASSERT_GT(before.size(), 120u << 20);

    // The peak is reset just before the third publish, so the check below measures only that
    // call's memory above what was already held.
    const std::uint64_t held = resident_memory_bytes();
    reset_peak_memory();
    auto third = workshop_publish(t.app, state, big);
    const std::uint64_t peak = peak_memory_bytes();
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error(),
              "Изменение не сохранено: файл «workshop.json» занял бы 181 МБ, а лаунчер читает его только до 128 МБ");
    // Comparing inside EXPECT_TRUE keeps a failure from printing both 120 MiB texts.
    EXPECT_TRUE(read_file(file()) == before) << "the list on disk stays as it was";
    // A refused publish is not a failed read, so nothing is set aside as .bad.
    EXPECT_FALSE(fs::exists(t.data_dir() / "workshop.json.bad"));
    // Reading the list holds its text and its works (four times 60 MiB), writing it one work's JSON
    // form and text beside the three: about six times 60 MiB, where the whole list's JSON form and
    // text would take eleven.
    EXPECT_LT(peak - std::min(peak, held), (7 * (60ull << 20)) * kSanitizedMemoryFactor);

    // The list on disk still reads, with both player works next to a and b and the preview exact.
    const Json listed = workshop_list(t.app).value();
    ASSERT_EQ(listed.size(), 4u) << "the player's works are all there";
    EXPECT_EQ(listed[0]["id"], "a");
    EXPECT_EQ(listed[3]["preview"], *big.preview);
}
