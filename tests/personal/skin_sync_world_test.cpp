// The skin against the account server of the world: the uploads that follow each skin change while a
// session is stored, and the site skin that every sign-in brings.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <functional>
#include <future>
#include <filesystem>
#include <thread>

#include "core/base64.h"
#include "core/records_json.h"
#include "account/account_commands.h"
#include "net/hashing.h"
#include "personal/personal_commands.h"
#include "personal/builtin_assets.h"
#include "personal/skin_store.h"
#include "personal/skin_sync.h"
#include "support/gate.h"
#include "support/picture_fixtures.h"
#include "support/png_fixture.h"
#include "support/test_app.h"
#include "world/account_routes.h"
#include "world/world.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// At 128 x 128 it differs in size from every other picture here, so its bytes cannot be confused
// with the site skin or the player's own.
const std::string kDefaultPng = make_png({.width = 128, .height = 128});  // default.png of the skins folder
const std::string kSiteSkin = make_png({.width = 64, .height = 64});
// The player's own skins, and their Base64 as the page sends them.
const std::string kMine = make_png({.width = 192, .height = 96});
// Two valid sizes with different bytes, so the ordering tests can tell from an upload body's
// Base64 which image it carried.
const std::string kSkinA = make_png({.width = 64, .height = 32});
const std::string kSkinB = make_png({.width = 128, .height = 64});
// The expected upload bodies embed these Base64 texts verbatim after a data:image/png;base64,
// prefix, so the text must be sent as the page gave it.
const std::string kA = base64_encode(kSkinA);
const std::string kB = base64_encode(kSkinB);
// The signature and header chunk of a real skin, without the rest.
const std::string kPngHead = kSiteSkin.substr(0, 8 + 25);

// A whole skin padded to exactly `size` bytes.
std::string skin_of_size(std::size_t size) { return png_padded_to(kSiteSkin, size); }

// Builds the answer to the skin GET; when model_header is empty, no model header is added at all,
// which the cases expect to mean the default model.
WorldReply site_skin_reply(std::string body, std::optional<std::string> model_header) {
    WorldReply reply = WorldReply::bytes(std::move(body), "image/png");
    if (model_header) reply.headers.emplace_back("x-skin-model", *model_header);
    return reply;
}

}  // namespace

// `world` carries the simulated requests, `account` answers the profile/skin path and records
// every request made to it, and `t` owns the app, its data folder and the store file.
class SkinSync : public ::testing::Test {
protected:
    World world{0.1};
    AccountServer account{world};
    TestApp t;
    // Set in SetUp from t.start(); every helper dereferences it, so none of them may run before
    // SetUp.
    AppState* state = nullptr;
    fs::path skins, game;

    // The upload worker outlives a test; the next test's server must not see this one's uploads.
    void TearDown() override { EXPECT_TRUE(wait_for_skin_uploads(20s)); }

    // Points the game folder into the test's own directory and creates its config subfolder, where
    // the sign-in test expects the client config. It also places default.png so the skins folder
    // holds a picture before any command runs.
    void SetUp() override {
        state = &t.start();
        skins = t.data_dir() / "skins";
        game = t.dir / "game";
        state->store.lock()->settings.gameDir = game.string();
        fs::create_directories(game / "config");
        write_file(skins / "default.png", kDefaultPng);
    }

    // Putting a session in the store is what turns uploads on; SignedOutNothingIsUploaded sees
    // none until this is called.
    void sign_in(const std::string& token, const std::string& auth_url = "https://velmoran.net") {
        auto store = state->store.lock();
        store->auth = AuthState{token, "Player", "uuid-1"};
        store->settings.authUrl = auth_url;
    }
    // GET gets the fixed skin reply and any other method, the uploads, a plain JSON ok; the reply
    // is moved into the lambda, so it outlives this call.
    void serve_site_skin(WorldReply reply) {
        account.answer("profile/skin", [reply = std::move(reply)](const WorldRequest& r) {
            return r.method == "GET" ? reply : WorldReply::json(200, R"({"ok":true})");
        });
    }
    // Fetches (GET) and uploads (POST) share one path, so the recorded requests are split by
    // method.
    std::vector<WorldRequest> skin_requests(const std::string& method) const {
        std::vector<WorldRequest> out;
        for (auto& r : account.requests("profile/skin"))
            if (r.method == method) out.push_back(std::move(r));
        return out;
    }
    // Uploads run on threads of their own: wait until that many have reached the server.
    std::vector<WorldRequest> wait_for_uploads(std::size_t count) const {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        auto uploads = skin_requests("POST");
        while (uploads.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
            uploads = skin_requests("POST");
        }
        EXPECT_EQ(uploads.size(), count);
        return uploads;
    }
    // The skin as the running app holds it, read under the store lock.
    std::optional<Skin> in_memory() { return state->store.lock()->skin; }
    // Parses the saved store file; if it is missing or unreadable, the expectation fails and the
    // result is nullopt, which equals no Skin.
    std::optional<Skin> on_disk() const {
        auto read = read_store_shape(read_file(t.store_file()));
        EXPECT_TRUE(read) << read.error();
        return read ? read->skin : std::nullopt;
    }
    // Reads the skin through skin_get, as the page would, and decodes its pngBase64. A decoding
    // failure yields "?", which no fixture equals, so the comparison fails instead of throwing.
    std::string shown_bytes() {
        auto r = skin_get(t.app, *state);
        EXPECT_TRUE(r);
        return base64_decode((*r)["pngBase64"].get<std::string>()).value_or("?");
    }
};

// Each command is awaited before the next, so the growing upload count ties each body to its
// change. The image text is taken after the first comma and up to the next one, so ",tail" is
// dropped.
TEST_F(SkinSync, EachSkinChangeIsUploadedInItsOwnForm) {
    // Trailing slashes of the account address do not reach the path.
    sign_in("tok-5", "https://velmoran.net//");
    state->store.lock()->skin = Skin{"slim", std::nullopt};

    // The image goes out as a PNG data URL of the text the page sent, whatever its media type said.
    ASSERT_TRUE(skin_set(t.app, *state, {"data:application/octet-stream," + kA + ",tail", "slim"}));
    auto uploads = wait_for_uploads(1);
    ASSERT_EQ(uploads.size(), 1u);
    // Despite the doubled trailing slash in the address, the path has a single slash and an empty
    // query.
    EXPECT_EQ(uploads[0].path, "/api/profile/skin");
    EXPECT_EQ(uploads[0].query, "");
    EXPECT_EQ(uploads[0].body, R"({"model":"slim","pngBase64":"data:image/png;base64,)" + kA + R"(","token":"tok-5"})");
    EXPECT_EQ(uploads[0].header("content-type"), "application/json");
    EXPECT_EQ(uploads[0].header("user-agent"), std::nullopt);

    // Model names match exactly: "Slim" with a capital is not slim, so the upload says classic.
    ASSERT_TRUE(skin_set_model(t.app, *state, "Slim"));
    uploads = wait_for_uploads(2);
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[1].body, R"({"model":"classic","token":"tok-5"})");

    ASSERT_TRUE(skin_set_model(t.app, *state, "slim"));
    uploads = wait_for_uploads(3);
    ASSERT_EQ(uploads.size(), 3u);
    EXPECT_EQ(uploads[2].body, R"({"model":"slim","token":"tok-5"})");

    // A reset sends the classic model whatever was stored.
    ASSERT_TRUE(skin_reset(t.app, *state));
    uploads = wait_for_uploads(4);
    ASSERT_EQ(uploads.size(), 4u);
    EXPECT_EQ(uploads[3].body, R"({"model":"classic","reset":true,"token":"tok-5"})");
}

// While signed out, three commands send nothing. Once signed in, a text with no comma and a 16000
// x 16000 RLE bitmap are refused as images, although the commands still succeed. The only upload
// that arrives is the later model change, so waiting for exactly one also proves nothing earlier
// was queued.
TEST_F(SkinSync, SignedOutNothingIsUploaded) {
    ASSERT_TRUE(skin_set(t.app, *state, {"," + kA, "slim"}));
    ASSERT_TRUE(skin_set_model(t.app, *state, "default"));
    ASSERT_TRUE(skin_reset(t.app, *state));
    // A refused image is not uploaded either, signed in or not.
    sign_in("tok-6");
    ASSERT_TRUE(skin_set(t.app, *state, {"no comma", "slim"}));
    ASSERT_TRUE(skin_set(t.app, *state, {"data:image/bmp;base64," + base64_encode(make_bmp_rle(16000, 16000)), "slim"}));

    ASSERT_TRUE(skin_set_model(t.app, *state, "slim"));
    const auto uploads = wait_for_uploads(1);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].body, R"({"model":"slim","token":"tok-6"})");
}

// The handler blocks in pass() until open(). The 60 s wait on the future can therefore succeed
// only if skin_set returns without waiting for its upload. `release` opens the gate when the scope
// ends, even after a failed assertion.
TEST_F(SkinSync, TheCommandsNeitherWaitForNorLookAtTheUpload) {
    sign_in("tok-7");
    // The upload is held at the server until the command has answered: a command that waited for it
    // would answer only when the gate opens at the test's end.
    Gate upload;
    const auto release = upload.opened_at_exit();
    account.answer("profile/skin", [&](const WorldRequest&) {
        upload.pass();
        return WorldReply::json(200, R"({"ok":true})");
    });
    auto command = std::async(std::launch::async, [&] { return skin_set(t.app, *state, {"," + kA, "slim"}); });
    ASSERT_EQ(command.wait_for(60s), std::future_status::ready) << "the command waits for its upload";
    auto r = command.get();
    upload.open();
    ASSERT_TRUE(r);
    // The reply is built from the command's own input: the text after the comma and the model,
    // nothing from the server.
    EXPECT_EQ(dump_compact(*r), R"({"pngBase64":")" + kA + R"(","model":"slim"})");
    wait_for_uploads(1);

    // With the server answering 500, the model change still stands in memory and in the saved
    // store, because the command's outcome does not depend on the upload's.
    world.clear_faults();
    world.fault("velmoran.net", "/api/profile/skin", {.status = 500});
    r = skin_set_model(t.app, *state, "default");
    wait_for_uploads(2);
    EXPECT_EQ(in_memory()->model, "default");
    EXPECT_EQ(on_disk()->model, "default");
}

// Login, register and restore each receive fetch_site_skin. After signing in, each replaces an
// earlier chosen skin with the site's: the store names site-skin.png with the slim model from the
// "SLIM" header, the game folder gets a copy of the picture, and the client config records the
// model and the SHA-1 hex of the bytes.
TEST_F(SkinSync, EverySignInMakesTheSiteSkinTheLaunchersSkin) {
    serve_site_skin(site_skin_reply(kSiteSkin, "SLIM"));
    using Command = std::function<Result<Json>()>;
    const std::pair<const char*, Command> commands[] = {
        {"login", [&] { return auth_login(t.app, *state, "Player", "pw", fetch_site_skin); }},
        {"register", [&] { return auth_register(t.app, *state, "Player", "pw", fetch_site_skin); }},
        {"restore", [&] { return auth_restore(t.app, *state, fetch_site_skin); }},
    };
    // Every pass restores the earlier choice, deletes site-skin.png and clears the request log, so
    // each command must fetch and write afresh instead of finding the previous pass's result.
    for (const auto& [what, command] : commands) {
        write_file(skins / "mine.png", kMine);
        state->store.lock()->skin = Skin{"default", "mine.png"};
        fs::remove(skins / "site-skin.png");
        world.clear_requests();

        ASSERT_TRUE(command()) << what;
        const auto fetched = skin_requests("GET");
        ASSERT_EQ(fetched.size(), 1u) << what;
        // The nick travels as the query parameter. The config text below is compared byte for
        // byte, including its two-space indent and the absence of a trailing newline.
        EXPECT_EQ(fetched[0].query, "nick=Player") << what;
        EXPECT_EQ(fetched[0].header("user-agent"), std::nullopt) << what;

        EXPECT_EQ(in_memory(), (Skin{"slim", "site-skin.png"})) << what;
        EXPECT_EQ(on_disk(), (Skin{"slim", "site-skin.png"})) << what;
        EXPECT_EQ(read_file(skins / "site-skin.png"), kSiteSkin) << what;
        EXPECT_EQ(shown_bytes(), kSiteSkin) << what;
        EXPECT_EQ(read_file(game / "vlskin-skins" / "velmoran-skin.png"), kSiteSkin) << what;
        EXPECT_EQ(read_file(game / "config" / "quickskin-client.json"),
                  "{\n  \"activeModelType\": \"slim\",\n  \"activeSkinHash\": \"" + sha1_hex(kSiteSkin) + "\"\n}");
    }
    // Nothing of this is uploaded back.
    EXPECT_TRUE(skin_requests("POST").empty());
}

// Only s, l, i, m in any letter case count as slim. Anything else gives default: a missing or
// empty header, a list, an inner space, another word, or a name starting with non-ASCII bytes.
// Each pass serves a new reply and fetches again, and the file name stays site-skin.png.
TEST_F(SkinSync, TheModelHeaderSaysSlimInAnyLetterCaseOrNothing) {
    struct Case {
        std::optional<std::string> header;
        const char* model;
    };
    const Case cases[] = {
        {"slim", "slim"},     {"SLIM", "slim"},         {"sLiM", "slim"},    {std::nullopt, "default"},
        {"slim2", "default"}, {"slim, slim", "default"}, {"s lim", "default"}, {"classic", "default"},
        {"", "default"},      {"\xc5\x9flim", "default"},
    };
    for (const auto& c : cases) {
        serve_site_skin(site_skin_reply(kSiteSkin, c.header));
        fetch_site_skin(t.app, *state, "https://velmoran.net", "Player");
        EXPECT_EQ(in_memory(), (Skin{c.model, "site-skin.png"})) << c.header.value_or("(none)");
    }
}

// A site skin that cannot be written is not named: the store keeps the skin chosen before, and the
// game folder keeps its picture.
TEST_F(SkinSync, ASiteSkinThatCannotBeWrittenIsNotNamed) {
    serve_site_skin(site_skin_reply(kSiteSkin, "slim"));
    const Skin kept{"default", "mine.png"};
    write_file(skins / "mine.png", kMine);
    state->store.lock()->skin = kept;
    // A directory with content at site-skin.png's path makes writing the file fail, while
    // everything else the fetch needs is in place.
    fs::create_directories(skins / "site-skin.png" / "in the way");
    fetch_site_skin(t.app, *state, "https://velmoran.net", "Player");
    EXPECT_EQ(in_memory(), kept);
    // The fixture never writes a store file, so its absence shows that the failed fetch saved
    // nothing.
    EXPECT_FALSE(fs::exists(t.store_file()));
    EXPECT_FALSE(fs::exists(game / "quickskin"));
    EXPECT_FALSE(fs::exists(game / "vlskin-skins"));

    // Once it can be written, it is.
    fs::remove_all(skins / "site-skin.png");
    // Once the blocker, a non-empty directory, has been removed with remove_all, the same call
    // takes the site skin.
    fetch_site_skin(t.app, *state, "https://velmoran.net", "Player");
    EXPECT_EQ(in_memory(), (Skin{"slim", "site-skin.png"}));
    EXPECT_EQ(read_file(skins / "site-skin.png"), kSiteSkin);
}

// Each case is a reply the fetch must refuse: a malformed or wrongly sized PNG, an animation, a
// body over kMaxSkinBytes, an error status, a redirect, a connection dropped after 100 bytes, or a
// reply slower than the transport allows.
TEST_F(SkinSync, ARefusedSiteSkinChangesNothing) {
    struct Case {
        const char* what;
        WorldReply reply;
        std::optional<Fault> fault;
    };
    const Case cases[] = {
        {"23 bytes", site_skin_reply(kSiteSkin.substr(0, 23), "slim"), std::nullopt},
        {"empty", site_skin_reply("", "slim"), std::nullopt},
        {"header cut short", site_skin_reply(kPngHead.substr(0, 32), "slim"), std::nullopt},
        {"not a PNG", site_skin_reply("GIF89a and then some more bytes of a picture", "slim"), std::nullopt},
        {"signature only", site_skin_reply(kPngHead.substr(0, 8) + std::string(40, 'x'), "slim"), std::nullopt},
        {"header, then garbage", site_skin_reply(kPngHead + std::string(4096, 'g'), "slim"), std::nullopt},
        {"image data cut short", site_skin_reply(kSiteSkin.substr(0, kSiteSkin.size() - 20), "slim"), std::nullopt},
        {"zero width", site_skin_reply(make_png({.width = 0, .height = 64}), "slim"), std::nullopt},
        {"1 x 1", site_skin_reply(make_png({.width = 1, .height = 1}), "slim"), std::nullopt},
        {"48 x 48", site_skin_reply(make_png({.width = 48, .height = 48}), "slim"), std::nullopt},
        {"20,000 frames over 1024 x 1024", site_skin_reply(many_frames_apng(1024, 1024), "slim"), std::nullopt},
        {"16384 x 16384",
         site_skin_reply(make_png({.width = 16384, .height = 16384, .color_type = 0, .bit_depth = 1}), "slim"),
         std::nullopt},
        {"over 2 MiB", site_skin_reply(skin_of_size(kMaxSkinBytes + 1), "slim"), std::nullopt},
        {"8 MiB", site_skin_reply(kPngHead + std::string(8 << 20, 'p'), "slim"), std::nullopt},
        {"404", WorldReply{404, kSiteSkin, "image/png", {}}, std::nullopt},
        {"500", WorldReply{500, kSiteSkin, "image/png", {}}, std::nullopt},
        {"redirect", WorldReply::redirect(302, "https://velmoran.net/elsewhere"), std::nullopt},
        {"cut short", site_skin_reply(std::string(4096, 's'), "slim"), Fault{.drop_after = 100}},
        {"too slow", site_skin_reply(kSiteSkin, "slim"), Fault{.delay = 12000ms}},  // past the test transport's 10 s
    };
    const Skin kept{"default", "mine.png"};
    write_file(skins / "mine.png", kMine);
    for (const auto& c : cases) {
        // Each pass resets the chosen skin and the faults first, so a fault from one case cannot
        // reach the next.
        state->store.lock()->skin = kept;
        world.clear_faults();
        if (c.fault) world.fault("velmoran.net", "/api/profile/skin", *c.fault);
        serve_site_skin(c.reply);
        fetch_site_skin(t.app, *state, "https://velmoran.net", "Player");
        EXPECT_EQ(in_memory(), kept) << c.what;
        EXPECT_FALSE(fs::exists(skins / "site-skin.png")) << c.what;
        EXPECT_FALSE(fs::exists(game / "quickskin")) << c.what;
    }
    // Checked after every case has run: not one of them saved the store.
    EXPECT_FALSE(fs::exists(t.store_file()));
}

// The address may end in any number of slashes, yet the path stays /api/profile/skin. The nick is
// percent-encoded byte by byte with uppercase hex, and letters, digits and _ . - ~ are left as
// they are. So &, =, #, %, +, / and ? can neither end the parameter nor start another one.
TEST_F(SkinSync, TheSiteSkinAddressKeepsTheNickInsideItsParameter) {
    struct Case {
        const char* auth_url;
        const char* nick;
        const char* query;
    };
    const Case cases[] = {
        {"https://velmoran.net", "Player_1", "nick=Player_1"},
        {"https://velmoran.net/", "Player.1-x~", "nick=Player.1-x~"},
        {"https://velmoran.net//", "Игрок", "nick=%D0%98%D0%B3%D1%80%D0%BE%D0%BA"},
        {"https://velmoran.net", "a b&nick=admin#x", "nick=a%20b%26nick%3Dadmin%23x"},
        {"https://velmoran.net", "50%+1/2?", "nick=50%25%2B1%2F2%3F"},
    };
    for (const auto& c : cases) {
        world.clear_requests();
        fetch_site_skin(t.app, *state, c.auth_url, c.nick);
        const auto fetched = skin_requests("GET");
        ASSERT_EQ(fetched.size(), 1u) << c.nick;
        EXPECT_EQ(fetched[0].path, "/api/profile/skin") << c.auth_url;
        EXPECT_EQ(fetched[0].query, c.query) << c.nick;
    }
}

// kMaxSkinBytes itself is taken, while one byte more is refused in ARefusedSiteSkinChangesNothing,
// so the bound is inclusive.
TEST_F(SkinSync, ASiteSkinOfExactlyTheLimitIsTaken) {
    const std::string largest = skin_of_size(kMaxSkinBytes);
    serve_site_skin(site_skin_reply(largest, "slim"));
    fetch_site_skin(t.app, *state, "https://velmoran.net", "Player");
    EXPECT_EQ(in_memory(), (Skin{"slim", "site-skin.png"}));
    EXPECT_EQ(read_file(skins / "site-skin.png"), largest);
}

// Only two bodies reach the server. The first is the image A upload, held in the handler. The
// second carries image B, which absorbed the model change made before it, and the model from the
// change after it: stored "default" goes out as classic.
TEST_F(SkinSync, QuickChangesReachTheServerInTheOrderTheyWereMade) {
    sign_in("tok-8");
    // The server keeps what it handled last. The first upload is held at the server until every later
    // change has been made, so each of them is made while it is still on its way.
    std::mutex mutex;
    std::vector<std::string> handled;
    std::atomic<int> arrived{0};
    Gate first_upload;
    const auto release = first_upload.opened_at_exit();
    account.answer("profile/skin", [&](const WorldRequest& r) {
        // arrived++ == 0 is true only for the first POST, so only that one blocks; later uploads
        // go straight through.
        if (r.method == "POST" && arrived++ == 0) first_upload.pass();
        std::lock_guard lock(mutex);
        handled.push_back(r.body);
        return WorldReply::json(200, R"({"ok":true})");
    });

    ASSERT_TRUE(skin_set(t.app, *state, {"data:image/png;base64," + kA, "slim"}));
    // Waits in 2 ms steps, for up to 10 s, until the first upload is inside the handler, so the
    // next three commands are all made while it is held.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (arrived == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
    ASSERT_EQ(arrived, 1);
    // While it is on its way: a model change, then a new image that replaces it, then a model change
    // that the waiting image takes along.
    ASSERT_TRUE(skin_set_model(t.app, *state, "slim"));
    ASSERT_TRUE(skin_set(t.app, *state, {"data:image/png;base64," + kB, "slim"}));
    ASSERT_TRUE(skin_set_model(t.app, *state, "default"));
    first_upload.open();
    // The worker must drain every queued upload before `handled` is read under the lock.
    ASSERT_TRUE(wait_for_skin_uploads(10s));

    std::lock_guard lock(mutex);
    EXPECT_EQ(handled, (std::vector<std::string>{
                           R"({"model":"slim","pngBase64":"data:image/png;base64,)" + kA + R"(","token":"tok-8"})",
                           R"({"model":"classic","pngBase64":"data:image/png;base64,)" + kB + R"(","token":"tok-8"})",
                       }));
    EXPECT_EQ(in_memory()->model, "default");
}

// The same holding scheme, but a reset and then a model change wait behind the first upload. The
// model change is sent on its own after the reset instead of merging into it, and the change made
// under another token is queued separately, so four bodies arrive in order.
TEST_F(SkinSync, AModelChangeAfterAWaitingResetFollowsIt) {
    sign_in("tok-9");
    std::mutex mutex;
    std::vector<std::string> handled;
    std::atomic<int> arrived{0};
    Gate first_upload;  // held at the server until the later changes are made
    const auto release = first_upload.opened_at_exit();
    account.answer("profile/skin", [&](const WorldRequest& r) {
        if (r.method == "POST" && arrived++ == 0) first_upload.pass();
        std::lock_guard lock(mutex);
        handled.push_back(r.body);
        return WorldReply::json(200, R"({"ok":true})");
    });
    // The first upload, and the one held at the gate; "default" goes out as classic.
    ASSERT_TRUE(skin_set_model(t.app, *state, "default"));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (arrived == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(skin_reset(t.app, *state));
    ASSERT_TRUE(skin_set_model(t.app, *state, "slim"));
    // Signed in as someone else meanwhile: the other account's change neither replaces nor joins these.
    sign_in("tok-10");
    ASSERT_TRUE(skin_set_model(t.app, *state, "slim"));
    first_upload.open();
    ASSERT_TRUE(wait_for_skin_uploads(10s));

    std::lock_guard lock(mutex);
    EXPECT_EQ(handled, (std::vector<std::string>{
                           R"({"model":"classic","token":"tok-9"})",
                           R"({"model":"classic","reset":true,"token":"tok-9"})",
                           R"({"model":"slim","token":"tok-9"})",
                           R"({"model":"slim","token":"tok-10"})",
                       }));
}
