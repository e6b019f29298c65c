// The skin commands, signed out (uploads are the world tests' business): what they reply, which
// files they write and what they store, in memory and in "launcher.json".
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/base64.h"
#include "app/dispatcher.h"
#include "core/records_json.h"
#include "net/hashing.h"
#include "personal/personal_commands.h"
#include "personal/builtin_assets.h"
#include "personal/skin_store.h"
#include "support/picture_fixtures.h"
#include "support/png_fixture.h"
#include "support/test_app.h"

namespace fs = std::filesystem;

namespace {

// Skins of the four sizes the page makes and takes, told apart by their sizes.
const std::string kDefaultPng = make_png({.width = 128, .height = 128});  // default.png of the skins folder
const std::string kMine = make_png({.width = 64, .height = 64});
const std::string kNew = make_png({.width = 64, .height = 32});
const std::string kOther = make_png({.width = 128, .height = 64});
const std::string kBuiltin(DefaultSkinPng.begin(), DefaultSkinPng.end());

// What reached the testers' page as a skin: pictures the web process decodes whole at every start.
struct NoSkin {
    const char* what;
    std::string bytes;
};
std::vector<NoSkin> no_skins() {
    return {
        {"a 1,080-byte run-length BMP of 16000 x 16000", make_bmp_rle(16000, 16000)},
        {"a PNG of 16000 x 16000", make_png({.width = 16000, .height = 16000, .color_type = 0, .bit_depth = 1})},
        {"an SVG", make_svg(16000, 16000)},
        {"a PNG of 96 x 96", make_png({.width = 96, .height = 96})},
        // The side bar's face animated while the web process climbed to 5.86 GB.
        {"20,000 frames of 1 x 1 over 1024 x 1024", many_frames_apng(1024, 1024)},
        {"a skin of 64 x 64 in two frames", make_apng({.width = 64, .height = 64}, 2)},
        {"a PNG header and then text", kMine.substr(0, 33) + "new skin"},
        {"text", "ABC"},
        {"nothing", ""},
    };
}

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

// Data URLs that hold no skin: Base64 the launcher does not read, and bytes that decode but are no
// skin (a crafted call, not the page, which redraws every picture).
std::vector<std::pair<std::string, std::string>> refused_data_urls() {
    std::vector<std::pair<std::string, std::string>> cases = {
        {"no comma", "iVBORw0KGgo"},
        {"length not a multiple of four", "data:image/png;base64,QUJ"},
        {"padding left out", "data:image/png;base64,QUI"},
        {"bits beyond the data", "data:image/png;base64,QR=="},
        {"\"=\" inside", "data:image/png;base64,QU=D"},
        {"line break", "data:image/png;base64," + base64_encode(kNew) + "\n"},
        {"white space", "data:image/png;base64, " + base64_encode(kNew)},
        {"the URL alphabet", "data:image/png;base64,QU-_"},
        {"past the byte limit", data_url_of(png_padded_to(kNew, kMaxSkinBytes + 1))},
    };
    for (const auto& [what, bytes] : no_skins()) cases.emplace_back(what, data_url_of(bytes));
    return cases;
}

}  // namespace

TEST_F(SkinCommands, GetShowsTheStoredSkinOrTheDefaults) {
    write_file(skins / "mine.png", kMine);
    write_file(t.data_dir() / "outside.png", kOther);
    struct Case {
        std::optional<Skin> stored;
        std::string bytes;
        std::string model;
    };
    const std::string& builtin = kBuiltin;
    const Case cases[] = {
        {std::nullopt, kDefaultPng, "classic"},
        {Skin{"slim", "mine.png"}, kMine, "slim"},
        {Skin{"slim", std::nullopt}, kDefaultPng, "slim"},
        {Skin{"whatever", "mine.png"}, kMine, "whatever"},  // the stored model goes out unchanged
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

    // "default.png" that cannot be read: the built-in skin, and the folder stays where it is.
    seed_skin(std::nullopt);
    fs::remove(skins / "default.png");
    fs::create_directory(skins / "default.png");
    EXPECT_EQ(shown(skin_get(t.app, *state)), std::pair(builtin, std::string("classic")));
    EXPECT_TRUE(fs::is_directory(skins / "default.png"));
    EXPECT_FALSE(fs::exists(skins / "default.png.bad"));
}

// A file put into the skins folder reaches the page only when it is a skin: the chosen one, the site
// skin and "default.png" alike. One that holds anything else is kept aside for the player, and the
// default skin stands in.
TEST_F(SkinCommands, AStoredFileThatHoldsNoSkinIsKeptAsideAndNeverShown) {
    const std::string too_large = png_padded_to(kMine, kMaxSkinBytes + 1);
    std::vector<NoSkin> planted = no_skins();
    planted.push_back({"a skin padded past 2 MiB", too_large});
    for (const auto& [what, bytes] : planted) {
        for (const char* name : {"skin-1.png", "site-skin.png"}) {
            write_file(skins / name, bytes);
            seed_skin(Skin{"slim", name});
            EXPECT_EQ(shown(skin_get(t.app, *state)), std::pair(kBuiltin, std::string("slim"))) << what;
            EXPECT_FALSE(fs::exists(skins / name)) << what;
            EXPECT_EQ(read_file(skins / (std::string(name) + ".bad")), bytes) << what;
            EXPECT_EQ(in_memory(), (Skin{"slim", name})) << "the store is not written for it";
            fs::remove(skins / (std::string(name) + ".bad"));
        }

        // "default.png", kept "whatever it holds" when the launcher starts, is held to the rule when it
        // is shown; the next reply puts the built-in skin in its place.
        write_file(skins / "default.png", bytes);
        seed_skin(std::nullopt);
        EXPECT_EQ(shown(skin_get(t.app, *state)), std::pair(kBuiltin, std::string("classic"))) << what;
        EXPECT_EQ(read_file(skins / "default.png.bad"), bytes) << what;
        EXPECT_EQ(shown(skin_get(t.app, *state)).first, kBuiltin) << what;
        EXPECT_EQ(read_file(skins / "default.png"), kBuiltin) << what;
        fs::remove(skins / "default.png.bad");
    }
    EXPECT_FALSE(fs::exists(t.store_file()));

    // A second file kept aside under a taken name never replaces the first.
    write_file(skins / "skin-1.png", "first");
    seed_skin(Skin{"slim", "skin-1.png"});
    (void)skin_get(t.app, *state);
    write_file(skins / "skin-1.png", "second");
    (void)skin_get(t.app, *state);
    EXPECT_EQ(read_file(skins / "skin-1.png.bad"), "first");
    EXPECT_EQ(skin_files().size(), 3u) << "default.png, skin-1.png.bad and the second one beside it";
}

TEST_F(SkinCommands, SetWritesANewFileTheGameFilesAndTheRecord) {
    write_file(skins / "skin-1.png", kMine);
    seed_skin(Skin{"default", "skin-1.png"});
    const std::string& png = kNew;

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
    EXPECT_EQ(read_file(skins / "skin-1.png"), kMine);  // never deleted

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
        EXPECT_EQ(shown(skin_set(t.app, *state, {data_url_of(kNew), c.requested})).second, c.model) << c.requested;
        EXPECT_EQ(in_memory()->model, c.model) << c.requested;
        EXPECT_EQ(shown(skin_set_model(t.app, *state, c.requested)).second, c.model) << c.requested;
        EXPECT_EQ(on_disk()->model, c.model) << c.requested;
    }
}

TEST_F(SkinCommands, SetTakesTheBase64BetweenTheFirstAndSecondComma) {
    const std::string piece = base64_encode(kNew);
    const std::string cases[] = {
        "," + piece,                                // no media type at all
        "data:text/plain," + piece,                 // any media type, without ";base64"
        "data:image/png;base64," + piece + ",AAAA", // a second comma ends the text
    };
    for (const auto& data_url : cases) {
        fs::remove_all(game / "quickskin");
        EXPECT_EQ(shown(skin_set(t.app, *state, {data_url, "default"})).first, kNew) << data_url;
        EXPECT_EQ(read_file(skins / *in_memory()->file), kNew) << data_url;
        EXPECT_EQ(read_file(game / "quickskin" / "skins" / "velmoran-skin.png"), kNew) << data_url;
    }
}

TEST_F(SkinCommands, SetRefusesDataItCannotTakeAndChangesNothing) {
    const Skin kept{"slim", "mine.png"};
    write_file(skins / "mine.png", kMine);
    seed_skin(kept);
    const auto cases = refused_data_urls();
    const auto files_before = skin_files();
    for (const auto& [what, data_url] : cases) {
        auto r = skin_set(t.app, *state, {data_url, "default"});
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, nullptr) << what;
        EXPECT_EQ(in_memory(), kept) << what;
    }
    EXPECT_EQ(skin_files(), files_before);
    EXPECT_FALSE(fs::exists(game / "quickskin"));
    EXPECT_FALSE(fs::exists(game / "vlskin-skins"));
    EXPECT_FALSE(fs::exists(t.store_file()));  // nothing was saved

    // The limit itself is taken.
    const std::string largest = png_padded_to(kNew, kMaxSkinBytes);
    EXPECT_EQ(shown(skin_set(t.app, *state, {data_url_of(largest), "default"})).first, largest);
}

// The page asks before the web view decodes a dropped or picked file: the same rule as "skin_set",
// and nothing changes.
TEST_F(SkinCommands, CheckSaysWhatSetWouldTakeAndChangesNothing) {
    // The reproduction: 64 × 64, its animation control announcing 2,000,000,000 frames, 2 present.
    const std::string announced = make_apng({.width = 64, .height = 64}, 2, {}, 2'000'000'000);
    ASSERT_LT(announced.size(), 4000u);
    auto cases = refused_data_urls();
    cases.emplace_back("2,000,000,000 frames announced", data_url_of(announced));
    for (const auto& [what, data_url] : cases) {
        EXPECT_EQ(skin_check(data_url).value(), Json(false)) << what;
        EXPECT_EQ(dispatch_command(t.app, "skin_check", Json{{"dataUrl", data_url}}).text, "false") << what;
    }
    for (const std::string& skin : {kMine, kNew, kOther, png_padded_to(kNew, kMaxSkinBytes)})
        EXPECT_EQ(skin_check(make_data_url("application/octet-stream", skin)).value(), Json(true));
    EXPECT_EQ(dispatch_command(t.app, "skin_check", Json{{"dataUrl", data_url_of(kMine)}}).text, "true");
    EXPECT_EQ(skin_files(), std::set<std::string>{"default.png"});
    EXPECT_FALSE(in_memory());
    EXPECT_FALSE(fs::exists(t.store_file()));
}

TEST_F(SkinCommands, SetRepliesNullWhenTheImageCannotBeWritten) {
    fs::remove_all(skins);
    write_file(skins, "a file where the skins folder should be");
    auto r = skin_set(t.app, *state, {data_url_of(kNew), "slim"});
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, nullptr);
    EXPECT_EQ(in_memory(), std::nullopt);
    EXPECT_FALSE(fs::exists(game / "quickskin"));
}

TEST_F(SkinCommands, SetModelKeepsTheFileAndWritesNoFiles) {
    write_file(skins / "mine.png", kMine);
    seed_skin(Skin{"default", "mine.png"});
    EXPECT_EQ(shown(skin_set_model(t.app, *state, "slim")), std::pair(kMine, std::string("slim")));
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
    const std::string& png = kOther;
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
    auto r = dispatch_command(t.app, "skin_set", Json{{"payload", Json::array({"," + base64_encode(kNew), "slim"})}});
    ASSERT_EQ(r.kind, DispatchReply::Kind::Ok) << r.text;
    EXPECT_EQ(r.text, R"({"pngBase64":")" + base64_encode(kNew) + R"(","model":"slim"})");

    r = dispatch_command(t.app, "skin_set", Json{{"payload", {{"dataUrl", "no comma"}, {"model", "slim"}}}});
    EXPECT_EQ(r.text, "null");

    r = dispatch_command(t.app, "skin_reset", Json::object());
    EXPECT_EQ(r.text, R"({"pngBase64":")" + base64_encode(kDefaultPng) + R"(","model":"classic"})");
    r = dispatch_command(t.app, "skin_get", Json::object());
    EXPECT_EQ(r.text, R"({"pngBase64":")" + base64_encode(kDefaultPng) + R"(","model":"classic"})");
}
