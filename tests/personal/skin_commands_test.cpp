// The four skin commands, signed out (uploads are the world tests' business): what they reply, which
// files they write and what they store, in memory and in "launcher.json".
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "core/base64.h"
#include "app/dispatcher.h"
#include "core/records_json.h"
#include "net/hashing.h"
#include "personal/personal_commands.h"
#include "personal/builtin_assets.h"
#include "personal/skin_store.h"
#include "support/test_app.h"

namespace fs = std::filesystem;

namespace {

const std::string kDefaultPng = "default.png of the skins folder";

struct SkinCommands : ::testing::Test {
    TestApp t;
    AppState* state = nullptr;
    fs::path skins, game;

    void SetUp() override {
        state = &t.start();
        skins = t.data_dir() / "skins";
        game = t.dir / "game";
        state->store.lock()->settings.gameDir = game.string();
        fs::create_directories(game / "config");
        write_file(skins / "default.png", kDefaultPng);
    }

    void seed_skin(std::optional<Skin> skin) { state->store.lock()->skin = std::move(skin); }
    std::optional<Skin> in_memory() { return state->store.lock()->skin; }
    std::optional<Skin> on_disk() const {
        auto read = read_store_shape(read_file(t.store_file()));
        EXPECT_TRUE(read) << read.error();
        return read ? read->skin : std::nullopt;
    }
    std::set<std::string> skin_files() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(skins)) names.insert(e.path().filename().string());
        return names;
    }
};

// The reply as {image bytes, model}; null or an error fails the test.
std::pair<std::string, std::string> shown(const Result<Json>& r) {
    EXPECT_TRUE(r) << r.error();
    if (!r || !r->is_object()) {
        ADD_FAILURE() << "not a skin state: " << (r ? dump_compact(*r) : r.error());
        return {};
    }
    auto bytes = base64_decode((*r)["pngBase64"].get<std::string>());
    EXPECT_TRUE(bytes);
    return {bytes.value_or(""), (*r)["model"].get<std::string>()};
}

std::string data_url_of(const std::string& bytes) { return make_data_url("image/png", bytes); }

}  // namespace

TEST_F(SkinCommands, GetShowsTheStoredSkinOrTheDefaults) {
    write_file(skins / "mine.png", "my own skin");
    write_file(skins / "empty.png", "");
    write_file(t.data_dir() / "outside.png", "not a skin file");
    struct Case {
        std::optional<Skin> stored;
        std::string bytes;
        std::string model;
    };
    const std::string builtin(DefaultSkinPng.begin(), DefaultSkinPng.end());
    const Case cases[] = {
        {std::nullopt, kDefaultPng, "classic"},
        {Skin{"slim", "mine.png"}, "my own skin", "slim"},
        {Skin{"slim", std::nullopt}, kDefaultPng, "slim"},
        {Skin{"whatever", "empty.png"}, "", "whatever"},  // the stored model goes out unchanged
        // A chosen file that is gone shows the built-in skin, not "default.png".
        {Skin{"default", "gone.png"}, builtin, "default"},
        // A name that leads out of the skins folder is not followed.
        {Skin{"default", "../outside.png"}, builtin, "default"},
        {Skin{"default", (t.data_dir() / "outside.png").string()}, builtin, "default"},
    };
    for (const auto& c : cases) {
        seed_skin(c.stored);
        EXPECT_EQ(shown(skin_get(t.app, *state)), std::pair(c.bytes, c.model))
            << (c.stored ? c.stored->file.value_or("null") : "no skin");
    }

    // "default.png" that cannot be read: the built-in skin.
    seed_skin(std::nullopt);
    fs::remove(skins / "default.png");
    fs::create_directory(skins / "default.png");
    EXPECT_EQ(shown(skin_get(t.app, *state)), std::pair(builtin, std::string("classic")));
}

TEST_F(SkinCommands, SetWritesANewFileTheGameFilesAndTheRecord) {
    write_file(skins / "skin-1.png", "an earlier skin");
    seed_skin(Skin{"default", "skin-1.png"});
    const std::string png = "\x89PNG\r\n\x1a\nnew skin";

    auto r = skin_set(t.app, *state, {"data:image/png;base64," + base64_encode(png), "slim"});
    EXPECT_EQ(shown(r), std::pair(png, std::string("slim")));
    EXPECT_EQ(dump_compact(*r), R"({"pngBase64":")" + base64_encode(png) + R"(","model":"slim"})");

    const auto stored = in_memory();
    ASSERT_TRUE(stored && stored->file);
    EXPECT_EQ(stored->model, "slim");
    // "skin-", the clock in milliseconds, ".png".
    const std::string& name = *stored->file;
    ASSERT_TRUE(name.starts_with("skin-") && name.ends_with(".png")) << name;
    const std::string clock = name.substr(5, name.size() - 9);
    EXPECT_GE(clock.size(), 13u) << name;
    EXPECT_EQ(clock.find_first_not_of("0123456789"), std::string::npos) << name;
    EXPECT_EQ(on_disk(), stored);
    EXPECT_EQ(read_file(skins / *stored->file), png);
    EXPECT_EQ(read_file(skins / "skin-1.png"), "an earlier skin");  // never deleted

    EXPECT_EQ(read_file(game / "quickskin" / "skins" / "velmoran-skin.png"), png);
    EXPECT_EQ(read_file(game / "config" / "quickskin-client.json"),
              "{\n  \"activeModelType\": \"slim\",\n  \"activeSkinHash\": \"" + sha1_hex(png) + "\"\n}");
}

TEST_F(SkinCommands, OnlyExactlySlimIsTheSlimModel) {
    struct Case {
        const char* requested;
        const char* model;
    };
    const Case cases[] = {{"slim", "slim"}, {"Slim", "default"}, {"SLIM", "default"}, {"slim ", "default"},
                          {"classic", "default"}, {"default", "default"}, {"", "default"}};
    for (const auto& c : cases) {
        EXPECT_EQ(shown(skin_set(t.app, *state, {data_url_of("png"), c.requested})).second, c.model) << c.requested;
        EXPECT_EQ(in_memory()->model, c.model) << c.requested;
        EXPECT_EQ(shown(skin_set_model(t.app, *state, c.requested)).second, c.model) << c.requested;
        EXPECT_EQ(on_disk()->model, c.model) << c.requested;
    }
}

TEST_F(SkinCommands, SetTakesTheBase64BetweenTheFirstAndSecondComma) {
    struct Case {
        std::string data_url;
        std::string bytes;
    };
    const Case cases[] = {
        {",QUJD", "ABC"},                              // no media type at all
        {"data:text/plain,QUJD", "ABC"},               // any media type, without ";base64"
        {"data:image/png;base64,QUJD,ignored", "ABC"}, // a second comma ends the text
        {"data:image/png;base64,QUI=", "AB"},
        {"data:image/png;base64,", ""},                // an empty image is taken
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(skin_set(t.app, *state, {c.data_url, "default"})).first, c.bytes) << c.data_url;
        EXPECT_EQ(read_file(skins / *in_memory()->file), c.bytes) << c.data_url;
    }
}

TEST_F(SkinCommands, SetRefusesDataItCannotTakeAndChangesNothing) {
    const Skin kept{"slim", "mine.png"};
    write_file(skins / "mine.png", "mine");
    seed_skin(kept);
    const std::string too_big(kMaxSkinBytes + 1, 'x');
    const std::string cases[] = {
        "iVBORw0KGgo",                        // no comma
        "data:image/png;base64,QUJ",          // length not a multiple of four
        "data:image/png;base64,QUI",          // padding left out
        "data:image/png;base64,QR==",         // bits beyond the data
        "data:image/png;base64,QU=D",         // "=" inside
        "data:image/png;base64,QUJD\n",       // line break
        "data:image/png;base64, QUJD",        // white space
        "data:image/png;base64,QU-_",         // the URL alphabet
        data_url_of(too_big),
    };
    const auto files_before = skin_files();
    for (const auto& data_url : cases) {
        auto r = skin_set(t.app, *state, {data_url, "default"});
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, nullptr) << data_url.substr(0, 40);
        EXPECT_EQ(in_memory(), kept);
    }
    EXPECT_EQ(skin_files(), files_before);
    EXPECT_FALSE(fs::exists(game / "quickskin"));
    EXPECT_FALSE(fs::exists(t.store_file()));  // nothing was saved

    // The limit itself is taken.
    const std::string largest(kMaxSkinBytes, 'x');
    EXPECT_EQ(shown(skin_set(t.app, *state, {data_url_of(largest), "default"})).first.size(), kMaxSkinBytes);
}

TEST_F(SkinCommands, SetRepliesNullWhenTheImageCannotBeWritten) {
    fs::remove_all(skins);
    write_file(skins, "a file where the skins folder should be");
    auto r = skin_set(t.app, *state, {data_url_of("png"), "slim"});
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, nullptr);
    EXPECT_EQ(in_memory(), std::nullopt);
    EXPECT_FALSE(fs::exists(game / "quickskin"));
}

TEST_F(SkinCommands, SetModelKeepsTheFileAndWritesNoFiles) {
    write_file(skins / "mine.png", "mine");
    seed_skin(Skin{"default", "mine.png"});
    EXPECT_EQ(shown(skin_set_model(t.app, *state, "slim")), std::pair(std::string("mine"), std::string("slim")));
    EXPECT_EQ(in_memory(), (Skin{"slim", "mine.png"}));
    EXPECT_EQ(on_disk(), (Skin{"slim", "mine.png"}));

    // Without a stored skin a record with no file is made, and the default skin is shown.
    seed_skin(std::nullopt);
    EXPECT_EQ(shown(skin_set_model(t.app, *state, "slim")), std::pair(kDefaultPng, std::string("slim")));
    EXPECT_EQ(on_disk(), (Skin{"slim", std::nullopt}));
    EXPECT_FALSE(fs::exists(game / "quickskin"));
    EXPECT_FALSE(fs::exists(game / "config" / "quickskin-client.json"));
}

TEST_F(SkinCommands, ResetForgetsTheSkinAndClearsTheActiveHashOnly) {
    const std::string png = "\x89PNG\r\n\x1a\nreset me";
    ASSERT_TRUE(skin_set(t.app, *state, {data_url_of(png), "slim"}));
    const auto files = skin_files();

    EXPECT_EQ(shown(skin_reset(t.app, *state)), std::pair(kDefaultPng, std::string("classic")));
    EXPECT_EQ(in_memory(), std::nullopt);
    EXPECT_EQ(on_disk(), std::nullopt);
    EXPECT_EQ(skin_files(), files);
    EXPECT_EQ(read_file(game / "config" / "quickskin-client.json"),
              "{\n  \"activeModelType\": \"slim\",\n  \"activeSkinHash\": \"\"\n}");
    EXPECT_EQ(read_file(game / "quickskin" / "skins" / "velmoran-skin.png"), png);
}

TEST_F(SkinCommands, ThePageReachesThemThroughTheDispatcher) {
    // The payload as a two-element array, dataUrl first.
    auto r = dispatch_command(t.app, "skin_set", Json{{"payload", Json::array({",QUJD", "slim"})}});
    ASSERT_EQ(r.kind, DispatchReply::Kind::Ok) << r.text;
    EXPECT_EQ(r.text, R"({"pngBase64":"QUJD","model":"slim"})");

    r = dispatch_command(t.app, "skin_set", Json{{"payload", {{"dataUrl", "no comma"}, {"model", "slim"}}}});
    EXPECT_EQ(r.text, "null");

    r = dispatch_command(t.app, "skin_reset", Json::object());
    EXPECT_EQ(r.text, R"({"pngBase64":")" + base64_encode(kDefaultPng) + R"(","model":"classic"})");
    r = dispatch_command(t.app, "skin_get", Json::object());
    EXPECT_EQ(r.text, R"({"pngBase64":")" + base64_encode(kDefaultPng) + R"(","model":"classic"})");
}
