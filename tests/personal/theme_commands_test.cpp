/*
 * Tests the theme commands against a TestApp's store: theme_get, theme_set (directly and through
 * dispatch_command) and theme_reset. The tests check when the store file is written, and how a
 * theme's bgId carries into settings.backgroundId. They check that a failed store write leaves the
 * settings as they were, and that texts past their bounds or containing NUL are refused. A last
 * test shows that start-up repairs a saved store which already holds oversized texts, so later
 * writes stay small.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/dispatcher.h"
#include "core/records_json.h"
#include "personal/personal_commands.h"
#include "support/test_app.h"

namespace fs = std::filesystem;

namespace {

// Every colour string is distinct, so a swapped or dropped field shows up in a comparison; only
// bgId varies between callers.
UserTheme night(std::optional<std::string> bg_id = std::nullopt) {
    return UserTheme{"Ночь", "Игрок", std::move(bg_id), "#000", "#111", "#222", "#333", "#444", "#555",
                     "#666", "#777", "#888", "#999", "rgba(1,2,3,0.5)", "#0ff"};
}

struct ThemeCommandsTest : ::testing::Test {
    TestApp t;
    AppState& state = t.start();

    // Only the in-memory settings are changed, so no store file exists until a command writes one;
    // backgroundId starts on b:space.png so changes to it are visible.
    void SetUp() override { state.store.lock()->settings.backgroundId = "b:space.png"; }
    Settings settings() { return state.store.lock()->settings; }
    std::string saved() { return read_file(t.store_file()); }
};

}  // namespace

TEST_F(ThemeCommandsTest, GetWithoutThemeIsNullAndWritesNothing) {
    EXPECT_EQ(theme_get(state).value(), Json(nullptr));
    EXPECT_FALSE(fs::exists(t.store_file()));
}

// Goes through dispatch_command, so the JSON is parsed as the page sends it. An absent or null
// bgId leaves backgroundId as it was and stores no bgId. Any string, including one naming no known
// background or an empty one, is stored and copied into backgroundId.
TEST_F(ThemeCommandsTest, SetStoresTheThemeAndFollowsItsBackground) {
    struct Case {
        const char* name;
        Json bg_id;  // discarded means the key is left out
        std::optional<std::string> stored_bg_id;
        std::string background_after;
    };
    const Case cases[] = {
        {"absent", Json(Json::value_t::discarded), std::nullopt, "b:space.png"},
        {"null", Json(nullptr), std::nullopt, "b:space.png"},
        {"not listed anywhere", Json("u:nowhere.png"), "u:nowhere.png", "u:nowhere.png"},
        {"empty", Json(""), "", ""},
    };
    for (const auto& c : cases) {
        // A fresh app for each case, so each starts without a store file and the earlier case's
        // backgroundId cannot carry over.
        TestApp fresh;
        AppState& s = fresh.start();
        s.store.lock()->settings.backgroundId = "b:space.png";

        Json arg = record_to_json(night());
        arg.erase("bgId");
        if (!c.bg_id.is_discarded()) arg["bgId"] = c.bg_id;
        arg["category"] = "dark";  // the page sends it; the record has no such field
        const DispatchReply reply = dispatch_command(fresh.app, "theme_set", Json{{"theme", arg}});
        ASSERT_EQ(reply.kind, DispatchReply::Kind::Ok) << c.name << ": " << reply.text;

        const UserTheme expected = night(c.stored_bg_id);
        EXPECT_EQ(reply.text, write_user_theme(expected)) << c.name;
        EXPECT_EQ(s.store.lock()->settings.userTheme, expected) << c.name;
        EXPECT_EQ(s.store.lock()->settings.backgroundId, c.background_after) << c.name;
        // The saved file must equal the pretty store text of the state in memory, and the extra
        // category key must not appear in it.
        EXPECT_EQ(read_file(fresh.store_file()), write_store_shape_pretty(*s.store.lock())) << c.name;
        EXPECT_EQ(read_file(fresh.store_file()).find("category"), std::string::npos) << c.name;
    }
}

// A theme missing a colour and one with a number for a colour are both rejected by dispatch; the
// settings and the saved file stay as the first, accepted set left them.
TEST_F(ThemeCommandsTest, RefusedThemeChangesNothing) {
    ASSERT_TRUE(theme_set(t.app, state, night("u:a.png")));
    const std::string before = saved();

    Json no_cyan = record_to_json(night());
    no_cyan.erase("cyan");
    Json numeric = record_to_json(night("u:b.png"));
    numeric["accent"] = 5;
    for (const Json& bad : {no_cyan, numeric}) {
        const DispatchReply reply = dispatch_command(t.app, "theme_set", Json{{"theme", bad}});
        EXPECT_EQ(reply.kind, DispatchReply::Kind::Rejected) << bad;
    }
    EXPECT_EQ(settings().userTheme, night("u:a.png"));
    EXPECT_EQ(settings().backgroundId, "u:a.png");
    EXPECT_EQ(saved(), before);
}

// Reset writes the store even when no theme existed, and clears only userTheme. backgroundId keeps
// the value the earlier set copied from bgId.
TEST_F(ThemeCommandsTest, ResetClearsOnlyTheThemeAndAlwaysWrites) {
    EXPECT_EQ(theme_reset(t.app, state).value(), Json(nullptr));
    ASSERT_TRUE(fs::exists(t.store_file())) << "written even with no theme before";

    ASSERT_TRUE(theme_set(t.app, state, night("u:mine.png")));
    EXPECT_EQ(theme_reset(t.app, state).value(), Json(nullptr));
    EXPECT_EQ(settings().userTheme, std::nullopt);
    EXPECT_EQ(settings().backgroundId, "u:mine.png");
    EXPECT_NE(saved().find("\"userTheme\": null"), std::string::npos);
}

// A second TestApp on the same data folder reads the saved store at start, so the theme comes back
// through the file and not through memory.
TEST_F(ThemeCommandsTest, ThemeSurvivesARestart) {
    ASSERT_TRUE(theme_set(t.app, state, night("b:forest.jpg")));
    TestApp again;
    again.host->data_dir = t.host->data_dir;
    AppState& restarted = again.start();
    EXPECT_EQ(dump_compact(theme_get(restarted).value()), write_user_theme(night("b:forest.jpg")));
}

TEST_F(ThemeCommandsTest, FailedStoreWriteIsReportedAndTakenBack) {
    ASSERT_TRUE(theme_set(t.app, state, night("b:forest.jpg")));
    fs::remove(t.store_file());
    // A directory with content at the store file's path makes every write fail. Set and reset then
    // both return an error with the save-failure prefix, and leave the earlier theme and
    // background in place.
    fs::create_directories(t.store_file() / "blocker");
    for (auto reply : {theme_set(t.app, state, night("b:other.jpg")), theme_reset(t.app, state)}) {
        ASSERT_FALSE(reply);
        EXPECT_TRUE(reply.error().starts_with("Не удалось сохранить настройки: ")) << reply.error();
        EXPECT_EQ(settings().userTheme, night("b:forest.jpg"));
        EXPECT_EQ(settings().backgroundId, "b:forest.jpg");
    }
}

// Texts past their bounds would be carried by every store write and reply; a NUL would cut the
// background id short where it is used. Neither reaches the settings.
TEST_F(ThemeCommandsTest, SetRefusesTextsPastTheirBoundsAndNul) {
    const std::string letter = "Я";  // two bytes: bounds count characters
    UserTheme at_bounds = night();
    at_bounds.name.clear();
    at_bounds.author.clear();
    // One hundred of the two-byte letter are 200 bytes but exactly 100 characters, the name and
    // author bound.
    for (int i = 0; i < 100; ++i) {
        at_bounds.name += letter;
        at_bounds.author += letter;
    }
    at_bounds.cyan = std::string(64, 'f');
    at_bounds.bgId = "u:";
    // "u:" plus 255 letters makes 257 characters, the bound that the bgId error names.
    for (int i = 0; i < 255; ++i) at_bounds.bgId->append(letter);  // a background id: "u:" and a file name
    ASSERT_TRUE(theme_set(t.app, state, at_bounds)) << "at the bounds";
    EXPECT_EQ(settings().userTheme, at_bounds);
    EXPECT_EQ(settings().backgroundId, at_bounds.bgId);

    struct Case {
        const char* what;
        UserTheme theme;
        std::string error;
    };
    auto with = [&](auto change) {
        UserTheme theme = at_bounds;
        change(theme);
        return theme;
    };
    // Each case passes one bound by one character or adds a NUL. The NUL strings are built with
    // explicit lengths of 12, 78 and 69, because a plain literal would end at the NUL.
    const Case cases[] = {
        {"name", with([&](UserTheme& t) { t.name += "x"; }), "Название темы длиннее 100 символов"},
        {"author", with([&](UserTheme& t) { t.author += letter; }), "Автор темы длиннее 100 символов"},
        {"colour", with([](UserTheme& t) { t.accentSoft = std::string(65, '0'); }),
         "Цвет темы «accentSoft» длиннее 64 символов"},
        // The testers' 16 MiB one was copied into backgroundId too: a 32 MB store that stayed.
        {"bgId", with([](UserTheme& t) { t.bgId = "u:" + std::string(16 << 20, 'b'); }), "Фон темы длиннее 257 символов"},
        {"NUL in bgId", with([](UserTheme& t) { t.bgId = std::string("u:a.png\0../x", 12); }),
         std::string("invalid value: string \"u:a.png\0../x\", expected a string without NUL characters", 78)},
        {"NUL in a colour", with([](UserTheme& t) { t.bg = std::string("#0\0", 3); }),
         std::string("invalid value: string \"#0\0\", expected a string without NUL characters", 69)},
    };
    // Snapshot taken after the accepted at-bounds set; every refusal must leave the settings and
    // the file exactly as they are now.
    const Settings before = settings();
    const std::string file = saved();
    for (const auto& c : cases) {
        auto reply = theme_set(t.app, state, c.theme);
        ASSERT_FALSE(reply) << c.what;
        EXPECT_EQ(reply.error(), c.error) << c.what;
        EXPECT_EQ(settings(), before) << c.what;
        EXPECT_EQ(saved(), file) << c.what;
    }
}

// A store an older launcher let a huge theme name or background id into (the testers had 60 MiB and
// 16 MiB, the id copied into backgroundId as well): the start-up drops the theme and gives the
// background id its default, so the next change writes a store of the usual size, not the texts once
// more.
TEST(ThemeStore, AStoreHoldingAThemePastItsBoundsIsRepairedAtStartUp) {
    // Two stores are built, one with a 16 MiB name and one with a 16 MiB bgId also copied into
    // backgroundId. Both are written straight to disk, bypassing theme_set's bounds.
    UserTheme long_name = night();
    long_name.name = std::string(16 << 20, 'n');
    const UserTheme long_background = night("u:" + std::string(16 << 20, 'b'));
    for (const UserTheme& huge : {long_name, long_background}) {
        TestApp first;
        AppState& before = first.start();
        before.store.lock()->settings.userTheme = huge;
        before.store.lock()->settings.backgroundId = huge.bgId.value_or("b:forest.jpg");
        write_file(first.store_file(), write_store_shape_pretty(*before.store.lock()));
        // The store is over 16 MiB, so the later check for under 4096 bytes can pass only if
        // start-up dropped the huge text.
        ASSERT_GT(fs::file_size(first.store_file()), 16u << 20);

        TestApp again;
        again.host->data_dir = first.host->data_dir;
        AppState& restarted = again.start();
        EXPECT_EQ(theme_get(restarted).value(), Json(nullptr));
        // When the huge text was the bgId, backgroundId held it too and becomes b:space.png; a
        // theme with only a huge name leaves b:forest.jpg.
        EXPECT_EQ(restarted.store.lock()->settings.backgroundId, huge.bgId ? "b:space.png" : "b:forest.jpg");
        // A small settings patch forces a store write, so the file's size reflects only what
        // start-up kept.
        ASSERT_TRUE(dispatch_command(again.app, "store_set_settings", Json{{"patch", Json{{"jvmArgs", "-Xss1m"}}}})
                        .kind == DispatchReply::Kind::Ok);
        EXPECT_LT(fs::file_size(again.store_file()), 4096u);
    }
}
