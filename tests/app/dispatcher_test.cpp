/*
 * Tests the command dispatcher through a started TestApp: the exact command table, exact name
 * matching, argument decoding by key and type before any body runs, the compact store reply, the
 * window commands, and the one-at-a-time rule. The fixture's call sends a name and JSON arguments
 * to dispatch_command. HeldInDialog keeps one command blocked inside the fake host's dialog hook,
 * so later calls can be observed while that command holds its turn. Window controls, and a
 * separate group of check commands, are shown to run beside a held command.
 */
#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "app/startup.h"
#include "support/test_app.h"

namespace {

using Kind = DispatchReply::Kind;

// Carries every field theme_set requires, with bgId null; cases derive variants by erasing one key
// or adding an unknown one.
Json full_theme() {
    return Json{{"name", "Ночь"}, {"author", "Игрок"}, {"bgId", nullptr}, {"bg", "#000"}, {"panel", "#111"},
                {"panel2", "#222"}, {"line", "#333"}, {"line2", "#444"}, {"line3", "#555"}, {"chip", "#666"},
                {"chipHover", "#777"}, {"accent", "#888"}, {"accentHover", "#999"}, {"accentSoft", "#aaa"},
                {"cyan", "#0ff"}};
}

struct DispatcherTest : ::testing::Test {
    TestApp t;
    void SetUp() override { t.start(); }
    // Arguments default to an empty object, which is what a command taking no arguments receives.
    DispatchReply call(std::string_view name, Json args = Json::object()) {
        return dispatch_command(t.app, name, args);
    }

    // Runs a command on a thread of its own that waits in its dialog until the object goes, and
    // returns once it is there.
    struct HeldInDialog {
        // opened is set by the hook once the command reaches its dialog; release is set by the
        // destructor to let it go on.
        std::promise<void> opened, release;
        std::thread running;
        HeldInDialog(DispatcherTest& test, std::string_view name) {
            // The hook is installed before the thread starts, so the command finds it. Once
            // release is set, the shared future is ready and any later wait in the hook returns at
            // once.
            test.t.host->while_dialog_open = [this, released = release.get_future().share()] {
                opened.set_value();
                released.wait();
            };
            // name is a string_view captured by value, so the text it views must outlive the
            // thread; the tests pass literals.
            running = std::thread([&test, name] { test.call(name); });
            // The constructor returns only when the command is blocked in its dialog, so the
            // test's next calls meet a command that is still running.
            opened.get_future().wait();
        }
        ~HeldInDialog() {
            // Release must come before join, or join would wait on a thread stuck in the hook.
            release.set_value();
            running.join();
        }
    };
};

}  // namespace

// Compared as an ordered vector, so the order of the 45 names matters as well as the names.
TEST(CommandTable, HoldsExactlyTheFortyFiveCommands) {
    const std::vector<std::string_view> expected{
        "store_get", "store_set_settings", "app_version", "app_pick_java", "app_open_external",
        "app_open_game_dir", "app_pick_game_dir", "app_reset_game_dir", "app_get_game_dir", "app_get_disk_free",
        "app_get_system_memory", "app_migrate_game_dir", "app_set_last_server", "update_check", "update_install",
        "win_minimize", "win_maximize", "win_close", "win_is_maximized", "auth_login", "auth_register",
        "auth_restore", "auth_logout", "game_launch", "skin_get", "skin_check", "skin_set", "skin_set_model", "skin_reset",
        "backgrounds_list", "backgrounds_add", "backgrounds_remove", "background_get_data_url",
        "background_pending", "background_refused", "theme_get", "theme_set", "theme_reset", "theme_import", "theme_export", "workshop_list", "workshop_publish",
        "workshop_install", "workshop_uninstall", "workshop_like"};
    EXPECT_EQ(command_names(), expected);
}

TEST_F(DispatcherTest, NamesMatchExactly) {
    // Case, a leading or trailing space, the empty name and a bare prefix each miss; the error
    // quotes the name exactly as sent.
    for (std::string_view name : {"Store_get", "store_get ", " store_get", "", "store"}) {
        auto r = call(name);
        EXPECT_EQ(r.kind, Kind::Rejected) << name;
        EXPECT_EQ(r.text, "command `" + std::string(name) + "` not found");
    }
}

TEST_F(DispatcherTest, ArgumentsAreReadByKeyAndTypeBeforeTheBodyRuns) {
    struct Case {
        const char* command;
        Json args;
        // An empty string means rejected with the text left unchecked, and any other text must
        // match exactly.
        std::optional<std::string> rejection;  // nothing: the body ran
    };
    Json theme_without_accent = full_theme();
    theme_without_accent.erase("accent");
    Json theme_with_category = full_theme();
    theme_with_category["category"] = "dark";
    // Extra keys are ignored, and a null patch is accepted. When several keys fail, the first one
    // checked is reported: nick before password, and src (missing) before dst (wrong type). The
    // NUL case builds a 9-byte string.
    const Case cases[] = {
        {"app_get_disk_free", Json::object(),
         "invalid args `path` for command `app_get_disk_free`: missing required key `path`"},
        {"app_get_disk_free", {{"path", 5}},
         "invalid args `path` for command `app_get_disk_free`: invalid type: integer `5`, expected a string"},
        {"app_get_disk_free", {{"path", nullptr}},
         "invalid args `path` for command `app_get_disk_free`: invalid type: null, expected a string"},
        {"app_get_disk_free", {{"path", std::string("/tmp\0/etc", 9)}}, ""},
        {"app_get_disk_free", {{"path", "/tmp"}, {"extra", true}}, std::nullopt},
        {"store_set_settings", {{"patch", nullptr}}, std::nullopt},
        {"store_set_settings", Json::object(),
         "invalid args `patch` for command `store_set_settings`: missing required key `patch`"},
        {"theme_set", {{"theme", theme_without_accent}},
         "invalid args `theme` for command `theme_set`: missing field `accent`"},
        {"theme_set", {{"theme", "x"}},
         "invalid args `theme` for command `theme_set`: invalid type: string \"x\", expected struct UserTheme"},
        {"theme_set", {{"theme", theme_with_category}}, std::nullopt},
        {"auth_login", {{"nick", 1}, {"password", nullptr}},
         "invalid args `nick` for command `auth_login`: invalid type: integer `1`, expected a string"},
        {"auth_login", {{"nick", "Steve"}}, "invalid args `password` for command `auth_login`: missing required key `password`"},
        {"app_migrate_game_dir", {{"dst", 1}}, "invalid args `src` for command `app_migrate_game_dir`: missing required key `src`"},
        {"skin_set", {{"payload", {{"dataUrl", "data:,"}}}},
         "invalid args `payload` for command `skin_set`: missing field `model`"},
    };
    for (const auto& c : cases) {
        auto r = call(c.command, c.args);
        // Split three ways: the body must have run, a rejection with any text, or a rejection with
        // this exact text.
        if (!c.rejection) {
            EXPECT_NE(r.kind, Kind::Rejected) << c.command << " " << c.args.dump() << ": " << r.text;
        } else if (c.rejection->empty()) {
            // A text with a NUL inside would act on a shorter path than the one sent.
            EXPECT_EQ(r.kind, Kind::Rejected) << c.command << " " << c.args.dump();
        } else {
            EXPECT_EQ(r.kind, Kind::Rejected) << c.command << " " << c.args.dump();
            EXPECT_EQ(r.text, *c.rejection);
        }
    }
}

TEST_F(DispatcherTest, StoreGetRepliesCompactlyInDeclarationOrder) {
    auto r = call("store_get");
    ASSERT_EQ(r.kind, Kind::Ok);
    // The exact text fixes the key order, the absence of whitespace and every default, for example
    // memoryMb 6144 and 1920×1080.
    EXPECT_EQ(r.text,
              R"({"settings":{"nickname":"","authUrl":"https://velmoran.net","backgroundId":"","scene":"heli",)"
              R"("userTheme":null,"javaPath":null,"memoryMb":6144,"jvmArgs":"","resolutionW":1920,)"
              R"("resolutionH":1080,"fullscreen":false,"serverAddress":"play.velmoran.net","autoJoin":false,)"
              R"("closeOnPlay":false,"gameDir":null},"skin":null,"backgrounds":[],"lastVersion":"1.21.1",)"
              R"("lastServer":"","auth":null})");
}

TEST_F(DispatcherTest, WindowCommands) {
    FakeHost& window = *t.host;
    EXPECT_EQ(call("win_minimize").text, "null");
    EXPECT_TRUE(window.minimized);

    // The maximise command toggles.
    call("win_maximize");
    EXPECT_TRUE(window.maximized);
    call("win_maximize");
    EXPECT_FALSE(window.maximized);
    call("win_maximize");
    EXPECT_TRUE(window.maximized);

    EXPECT_EQ(call("win_is_maximized").text, "true");
    window.is_maximized_fails = true;
    // A failing query answers false rather than an error.
    EXPECT_EQ(call("win_is_maximized").text, "false");

    // A close goes through the close check, which refuses while a game runs.
    window.close_allowed = [&] { return on_close_requested(*t.app); };
    *t.state().game_running.lock() = true;
    auto r = call("win_close");
    EXPECT_EQ(r.kind, Kind::Ok);
    EXPECT_EQ(r.text, "null");
    EXPECT_FALSE(window.closed);
    *t.state().game_running.lock() = false;
    call("win_close");
    EXPECT_TRUE(window.closed);
}

TEST_F(DispatcherTest, WindowControlsAnswerWhileACommandRuns) {
    // Held through a unique_ptr so that reset() can release it before the last store_get.
    auto running = std::make_unique<HeldInDialog>(*this, "app_pick_java");

    EXPECT_EQ(call("win_minimize").kind, Kind::Ok);
    EXPECT_TRUE(t.host->minimized);
    EXPECT_EQ(call("win_maximize").kind, Kind::Ok);
    EXPECT_EQ(call("win_is_maximized").text, "true");
    EXPECT_EQ(call("win_close").kind, Kind::Ok);
    EXPECT_TRUE(t.host->closed);
    // Everything else still waits its turn.
    auto other = call("store_get");
    EXPECT_EQ(other.kind, Kind::Rejected);
    EXPECT_EQ(other.text, "command `store_get` refused: another command is still running");

    running.reset();
    EXPECT_EQ(call("store_get").kind, Kind::Ok);
}

// The commands that measure what the player brings run on a thread of their own: the store, the
// version and Play never wait behind a video's measurement, nor a check behind a sign-in. Among
// themselves they keep the one-at-a-time rule.
TEST_F(DispatcherTest, ChecksRunBesideTheOtherCommands) {
    // Each of these eight names must be a check command.
    for (const char* name : {"backgrounds_add", "theme_import", "theme_export", "workshop_list", "workshop_publish",
                             "workshop_install", "workshop_uninstall", "workshop_like"})
        EXPECT_TRUE(is_check_command(name)) << name;
    for (std::string_view name : command_names()) {
        // The filter skips exactly the eight names above: "theme_i" matches only theme_import.
        // Every other name, theme_get and theme_set included, must not be a check command.
        if (!name.starts_with("workshop_") && name != "backgrounds_add" && !name.starts_with("theme_i") &&
            name != "theme_export") {
            EXPECT_FALSE(is_check_command(name)) << name;
        }
    }

    {
        // Leaving this block destroys the holder, so the check is released before the next part
        // starts.
        const HeldInDialog checking(*this, "backgrounds_add");
        EXPECT_EQ(call("store_get").kind, Kind::Ok);
        EXPECT_EQ(call("app_version").kind, Kind::Ok);
        EXPECT_EQ(call("backgrounds_list").kind, Kind::Ok);
        // Two check commands still run one at a time.
        auto other = call("workshop_list");
        EXPECT_EQ(other.kind, Kind::Rejected);
        EXPECT_EQ(other.text, "command `workshop_list` refused: another command is still running");
    }
    // And the other way round: a check runs while a command of the other thread waits in a dialog.
    const HeldInDialog picking(*this, "app_pick_java");
    EXPECT_EQ(call("workshop_list").kind, Kind::Ok);
}
