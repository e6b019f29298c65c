// Every command that changes the store, run while "launcher.json" cannot be replaced: the reply the page
// gets, the store in memory afterwards (as it was; the start's restore keeps what the server said) and
// the files written for the change (none left).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base64.h"
#include "app/dispatcher.h"
#include "core/game_dir.h"
#include "core/records_json.h"
#include "personal/personal_commands.h"
#include "personal/personal_dirs.h"
#include "personal/theme_file.h"
#include "support/png_fixture.h"
#include "support/test_app.h"
#include "world/account_routes.h"
#include "world/world.h"

namespace fs = std::filesystem;

namespace {

UserTheme dusk(std::string bg_id = "b:space.png") {
    return UserTheme{"Dusk", "Игрок", std::move(bg_id), "#000", "#111", "#222", "#333", "#444", "#555",
                     "#666", "#777", "#888", "#999", "rgba(1,2,3,0.5)", "#0ff"};
}

// Every file below a folder, with its bytes; links as their target's name.
std::vector<std::pair<std::string, std::string>> tree(const fs::path& root) {
    std::vector<std::pair<std::string, std::string>> out;
    std::error_code ec;
    if (!fs::exists(root, ec)) return out;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        out.emplace_back(fs::relative(it->path(), root).string(), read_file(it->path()));
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct SaveFailureWorld : ::testing::Test {
    World world{0.1};
    AccountServer account{world};
    TestApp t;
    AppState& state = t.start();
    fs::path outside = t.dir / "outside";
    fs::path game = t.dir / "game";
    StoreShape before;

    SaveFailureWorld() {
        fs::create_directories(outside);
        fs::create_directories(game);
        auto store = state.store.lock();
        store->settings.gameDir = game.string();
        store->settings.userTheme = dusk();
        store->settings.backgroundId = "b:space.png";
        store->skin = Skin{"slim", std::string("skin-1.png")};
        store->lastServer = "create";
        store->auth = AuthState{"old-token", "Old", "u-old"};
        before = *store;
    }

    // A folder at the store's name: the temporary file is written, the rename over it fails, for
    // root as well.
    void block_the_store() { fs::create_directories(t.store_file() / "blocker"); }
};

}  // namespace

TEST_F(SaveFailureWorld, EveryStoreChangeIsTakenBackAndReported) {
    const std::string refused = std::string("Не удалось сохранить настройки: ") + std::strerror(EISDIR);
    const std::string png = make_png({.width = 64, .height = 64});
    const std::string data_url = "data:image/png;base64," + base64_encode(png);

    // Published while the workshop list can still be written: its preview carries a picture.
    WorkshopItem item{"", "Work", "A", "d", dusk("b:forest.png"), data_url, 0, 0, 0, false, false};
    auto published = dispatch_command(t.app, "workshop_publish", Json{{"item", record_to_json(item)}});
    ASSERT_EQ(published.kind, DispatchReply::Kind::Ok) << published.text;
    const std::string work_id = Json::parse(published.text)["id"].get<std::string>();
    write_file(outside / "in.vlstyle", write_vlstyle(dusk("b:x.png"), png));

    struct Case {
        std::string name;
        Json args;
        std::function<void()> prepare;
        DispatchReply::Kind kind;
        std::string reply;
    };
    using Kind = DispatchReply::Kind;
    const Case cases[] = {
        {"store_set_settings", Json{{"patch", {{"jvmArgs", "-Xss4M"}, {"gameDir", nullptr}}}}, {}, Kind::Error, refused},
        {"app_pick_game_dir", Json::object(),
         [&] { t.host->folder_answers = {DialogChoice::chosen(t.dir / "g1")}; }, Kind::Error, refused},
        {"app_reset_game_dir", Json::object(), {}, Kind::Error, refused},
        {"app_set_last_server", Json{{"id", "vanilla"}}, {}, Kind::Error, refused},
        {"theme_set", Json{{"theme", record_to_json(dusk("b:other.png"))}}, {}, Kind::Error, refused},
        {"theme_reset", Json::object(), {}, Kind::Error, refused},
        {"theme_import", Json::object(),
         [&] { t.host->open_answers = {DialogChoice::chosen(outside / "in.vlstyle")}; }, Kind::Error, refused},
        {"workshop_install", Json{{"id", work_id}}, {}, Kind::Error, refused},
        {"workshop_uninstall", Json{{"id", work_id}}, {}, Kind::Error, refused},
        // The skin commands keep their null reply ("the skin could not be saved" on the page).
        {"skin_set", Json{{"payload", {{"dataUrl", data_url}, {"model", "default"}}}}, {}, Kind::Ok, "null"},
        {"skin_set_model", Json{{"model", "default"}}, {}, Kind::Ok, "null"},
        {"skin_reset", Json::object(), {}, Kind::Ok, "null"},
        {"auth_login", Json{{"nick", "Player"}, {"password", "pw"}}, {}, Kind::Error, refused},
        {"auth_register", Json{{"nick", "Player"}, {"password", "pw"}}, {}, Kind::Error, refused},
        {"auth_logout", Json::object(), {}, Kind::Error, refused},
    };

    block_the_store();
    const auto data_before = tree(t.data_dir());
    const auto game_before = tree(game);
    for (const auto& c : cases) {
        if (c.prepare) c.prepare();
        const DispatchReply r = dispatch_command(t.app, c.name, c.args);
        EXPECT_EQ(r.kind, c.kind) << c.name << ": " << r.text;
        EXPECT_EQ(r.text, c.reply) << c.name;
        EXPECT_EQ(*state.store.lock(), before) << c.name;
        // Nothing written for the change stays: no skin or background picture, no workshop count, no
        // skin in the game folder.
        EXPECT_EQ(tree(t.data_dir()), data_before) << c.name;
        EXPECT_EQ(tree(game), game_before) << c.name;
    }
    // The start's restore is reported too, but goes on in memory with what the server said: the file
    // still holds the token, which the next start sends again. Nothing follows it (no site skin).
    struct Restore {
        WorldReply validate;
        std::optional<AuthState> kept;
        std::string nickname;
    };
    const Restore restores[] = {
        {WorldReply::json(200, R"({"ok":true,"nick":"Player","uuid":"uuid-1"})"), AuthState{"old-token", "Player", "uuid-1"},
         "Player"},
        {WorldReply::json(401, R"({"ok":false})"), std::nullopt, before.settings.nickname},
    };
    for (const auto& c : restores) {
        *state.store.lock() = before;
        account.answer("auth/validate", c.validate);
        const DispatchReply r = dispatch_command(t.app, "auth_restore", Json::object());
        EXPECT_EQ(r.kind, Kind::Error) << r.text;
        EXPECT_EQ(r.text, refused);
        StoreShape expected = before;
        expected.auth = c.kept;
        expected.settings.nickname = c.nickname;
        EXPECT_EQ(*state.store.lock(), expected) << c.validate.body;
        EXPECT_EQ(tree(t.data_dir()), data_before) << c.validate.body;
    }
    *state.store.lock() = before;

    // No upload left for a skin the store does not show.
    EXPECT_TRUE(account.requests("profile/skin").empty());
    EXPECT_EQ(effective_game_dir(*t.app), game);

    // Once the file can be written again, the same command goes through and is saved.
    fs::remove_all(t.store_file());
    const DispatchReply r = dispatch_command(t.app, "auth_logout", Json::object());
    EXPECT_EQ(r.text, "null");
    auto on_disk = read_store_shape(read_file(t.store_file()));
    ASSERT_TRUE(on_disk) << on_disk.error();
    EXPECT_EQ(on_disk->auth, std::nullopt);
}
