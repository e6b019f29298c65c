// The background-manifest sync against the content host of the world.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>

#include "core/constants.h"
#include "net/hashing.h"
#include "personal/background_list.h"
#include "personal/media_check.h"
#include "personal/personal_commands.h"
#include "support/picture_fixtures.h"
#include "support/png_fixture.h"
#include "support/test_app.h"
#include "support/video_fixtures.h"
#include "world/background_routes.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A small picture that stands for a text: distinct texts give distinct pictures. The sync keeps only
// what the background check measures, so what the content host serves is a picture.
std::string picture(const std::string& text) {
    // Each new text gets the next width, 16 plus the number of texts seen so far. Distinct texts
    // therefore give distinct PNG bytes, and a repeated text gives identical bytes. The map is
    // static, so widths carry over between tests run in the same process.
    static std::map<std::string, std::uint32_t> widths;
    const auto found = widths.try_emplace(text, static_cast<std::uint32_t>(16 + widths.size())).first;
    return make_png({.width = found->second, .height = 4, .color_type = 0, .bit_depth = 1});
}

std::string upper(std::string text) {
    // Going through unsigned char keeps std::toupper defined for bytes above 127. The tests use it
    // to publish hex digests in upper case.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Each test gets a fresh simulated world and app. folder is the backgrounds folder under the app's
// data directory. cdn is the host part of the content host address; requests and faults are
// matched against it.
struct ManifestSyncTest : ::testing::Test {
    World world;
    TestApp t;
    fs::path folder = t.data_dir() / "backgrounds";
    const std::string cdn = split_url(std::string(velmoran::kContentHost)).first;

    // Serves whatever bytes are given at the address the manifest names for this file. The content
    // type is image/png even for video or non-picture bytes.
    void serve(const std::string& name, const std::string& bytes) {
        const auto [host, path] = split_url(published_background_url(name));
        world.serve_bytes(host, path, bytes, "image/png");
    }
    // Wraps the list as {"files": [...]} and publishes it as compact JSON on the world's content
    // host.
    void publish(const Json& files) { publish_background_manifest(world, dump_compact(Json{{"files", files}})); }
    // The sha256 key is added only when a non-null value is passed. Passing "" still writes the
    // key with an empty value, which is a different element from one without the key.
    static Json item(const std::string& name, Json sha256 = nullptr) {
        Json out = {{"name", name}, {"url", published_background_url(name)}};
        if (!sha256.is_null()) out["sha256"] = sha256;
        return out;
    }
    void sync() { sync_background_manifest(t.app); }

    // The files asked for, without the manifest.
    std::vector<std::string> fetched() const {
        std::vector<std::string> out;
        for (const auto& r : world.requests())
            if (r.path != kBackgroundManifestPath) out.push_back(r.path.substr(r.path.rfind('/') + 1));
        return out;
    }
    std::vector<std::string> folder_files() const {
        std::vector<std::string> out;
        // Sorted so that comparisons do not depend on directory order.
        // std::filesystem::directory_iterator throws if the folder does not exist, so tests that
        // expect no folder check fs::exists instead.
        for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
        std::ranges::sort(out);
        return out;
    }
};

}  // namespace

TEST_F(ManifestSyncTest, FetchesWhatIsMissingOrNoLongerMatches) {
    write_file(folder / "same.png", "same");
    write_file(folder / "changed.png", "old");
    write_file(folder / "no-hash.png", "local");
    write_file(folder / "empty-hash.png", "local");
    for (auto name : {"same.png", "changed.png", "no-hash.png", "empty-hash.png", "new.png"})
        serve(name, picture(std::string("served ") + name));
    // Replaces the picture just served for same.png with bytes equal to the local file. Since the
    // hash matches, the sync never downloads them, so they need not pass the picture check.
    serve("same.png", "same");
    publish(Json::array({
        item("same.png", upper(sha256_hex("same"))),  // letter case does not matter
        item("changed.png", sha256_hex(picture("served changed.png"))),
        item("no-hash.png"),
        item("empty-hash.png", ""),
        item("new.png"),
    }));

    sync();

    EXPECT_EQ(fetched(), (std::vector<std::string>{"changed.png", "new.png"}));
    EXPECT_EQ(read_file(folder / "same.png"), "same");
    EXPECT_EQ(read_file(folder / "changed.png"), picture("served changed.png"));
    EXPECT_EQ(read_file(folder / "no-hash.png"), "local");
    EXPECT_EQ(read_file(folder / "empty-hash.png"), "local");
    EXPECT_EQ(read_file(folder / "new.png"), picture("served new.png"));
    EXPECT_EQ(folder_files(), (std::vector<std::string>{"changed.png", "empty-hash.png", "new.png", "no-hash.png",
                                                        "same.png"}))
        << "no part file is left";

    // The downloads show up as the player's backgrounds.
    const auto entry = find_background_by_suffix(list_backgrounds(*t.app), "/new.png");
    ASSERT_TRUE(entry);
    // A synced file is listed with the id "u:" followed by its file name.
    EXPECT_EQ(entry->id, "u:new.png");
    EXPECT_FALSE(entry->builtin);
}

// All three files are fetched because none has a local copy matching its hash. Only good.png's
// served bytes hash to the published value, given here in upper case. So wrong.png is never
// created and stale.png keeps "old".
TEST_F(ManifestSyncTest, OnlyTheBytesThePublishedHashNamesAreKept) {
    write_file(folder / "stale.png", "old");
    for (auto name : {"wrong.png", "stale.png", "good.png"}) serve(name, picture(std::string("served ") + name));
    publish(Json::array({
        item("wrong.png", sha256_hex("what was meant")),
        item("stale.png", sha256_hex("what was meant")),
        item("good.png", upper(sha256_hex(picture("served good.png")))),
    }));

    sync();

    EXPECT_EQ(fetched(), (std::vector<std::string>{"wrong.png", "stale.png", "good.png"}));
    EXPECT_EQ(read_file(folder / "stale.png"), "old") << "a mismatch leaves the file in place as it was";
    EXPECT_EQ(read_file(folder / "good.png"), picture("served good.png"));
    EXPECT_EQ(folder_files(), (std::vector<std::string>{"good.png", "stale.png"})) << "nor any part file";
}

// Neither hash can be a SHA-256 hex digest: one is too short, the other uses 'g'. Such elements
// are dropped before any request is made.
TEST_F(ManifestSyncTest, HashesThatNoFileCanHaveFetchNothing) {
    serve("short.png", "s");
    serve("odd.png", "o");
    publish(Json::array({item("short.png", "abc123"), item("odd.png", std::string(64, 'g'))}));
    sync();
    EXPECT_TRUE(fetched().empty());
    EXPECT_TRUE(folder_files().empty());
}

// One byte over kBackgroundSizeLimit is enough to drop the file, and the next element in the list
// is still handled.
TEST_F(ManifestSyncTest, AFileLargerThanThePageCanShowIsNotKept) {
    serve("over.webm", std::string(kBackgroundSizeLimit + 1, 'L'));
    serve("after.png", picture("after"));
    publish(Json::array({item("over.webm"), item("after.png")}));
    sync();
    EXPECT_EQ(folder_files(), (std::vector<std::string>{"after.png"}));
}

// A file within the byte cap that the page could not hold (a picture whose header names more pixels,
// a video frame of 16000 × 16000 under a small track), that no check measures (a BMP named ".png") or
// whose name says another format never takes its name in the folder; the next one does.
TEST_F(ManifestSyncTest, WhatIsNotMeasuredWithinBoundsIsNotKept) {
    const std::string huge = make_png({.width = 16000, .height = 16000, .color_type = 0, .bit_depth = 1});
    const std::string bitmap = make_bmp_rle(16000, 16000);
    const std::string frame =
        mux_video(Muxer::WebM, "video/x-vp8,width=320,height=240", {{vp8_key_frame(16000, 16000)}});
    const std::string fine = make_jpeg(1920, 1080);
    // The same clip bytes are kept as clip.webm and refused as clip.png, so only the name differs
    // between the two outcomes.
    const std::string clip = background_of("clip.webm");
    const std::string moving = many_frames_apng(1920, 1080);
    const std::string loop = small_animation_apng();
    // Of the two animated PNGs, only the small animation is kept; the full-HD one with many frames
    // is not.
    serve("moving.png", moving);
    serve("loop.png", loop);
    serve("huge.png", huge);
    serve("bitmap.png", bitmap);
    serve("frame.webm", frame);
    serve("fine.jpg", fine);
    serve("clip.webm", clip);
    // Measured, but under a name that says another format: the page would play the picture as a video
    // and show the video as a picture. The manifest's name is what the next run looks for, so the file
    // is not renamed to fit; it is not kept.
    const std::string large = make_png({.width = 8000, .height = 5000, .color_type = 0, .bit_depth = 1});
    serve("large.webm", large);
    serve("clip.png", clip);
    // huge.png and large.webm carry hashes that match what is served, so their rejection comes
    // from the checks, not from the hash.
    publish(Json::array({item("huge.png", sha256_hex(huge)), item("bitmap.png"), item("frame.webm"), item("fine.jpg"),
                         item("clip.webm"), item("large.webm", sha256_hex(large)), item("clip.png"), item("moving.png"),
                         item("loop.png")}));
    sync();
    EXPECT_EQ(folder_files(), (std::vector<std::string>{"clip.webm", "fine.jpg", "loop.png"}))
        << "no temporary file left either";
    EXPECT_EQ(read_file(folder / "loop.png"), loop);
    EXPECT_EQ(read_file(folder / "fine.jpg"), fine);
    EXPECT_EQ(read_file(folder / "clip.webm"), clip);
}

// A server that announces more than a background may hold is not read at all: the old way fetched the
// 50 MiB cap at every start and then dropped it.
TEST_F(ManifestSyncTest, AFileAnnouncedLargerThanThePageCanShowIsRefusedBeforeItsBody) {
    // The route announces a 60 MiB length (60 << 20) and then streams 64 KiB chunks, counting
    // every byte it produces.
    auto produced = std::make_shared<std::atomic<std::uint64_t>>(0);
    const auto [host, path] = split_url(published_background_url("huge.webm"));
    world.route(host, "GET", path, [produced](const WorldRequest&) {
        WorldReply reply{.content_type = "video/webm"};
        reply.length = 60ull << 20;
        // The stream never returns nullopt, so only the client dropping the connection stops it.
        reply.stream = [produced]() -> std::optional<std::string> {
            *produced += 64 << 10;
            return std::string(64 << 10, 'h');
        };
        return reply;
    });
    serve("after.png", picture("after"));
    publish(Json::array({item("huge.webm"), item("after.png")}));
    sync();
    EXPECT_EQ(folder_files(), (std::vector<std::string>{"after.png"}));
    // What the server could push into the socket's buffers before it saw the connection go; far from
    // the cap that a download read to the end would have taken.
    EXPECT_LT(produced->load(), kBackgroundSizeLimit / 4);
}

// Exactly three requests are expected: the manifest first, then the two files in list order. All
// three share one stamp taken once per run, in whole seconds since the epoch. The stamp must fall
// within five seconds after the time read just before the sync.
TEST_F(ManifestSyncTest, EveryAddressCarriesTheRunsTimeStamp) {
    serve("plain.png", picture("p"));
    serve("versioned.png", picture("v"));
    Json versioned = item("versioned.png");
    versioned["url"] = published_background_url("versioned.png") + "?v=2";
    publish(Json::array({item("plain.png"), versioned}));

    const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
    sync();

    const auto requests = world.requests();
    ASSERT_EQ(requests.size(), 3u);
    // The manifest address has no query of its own, so its whole query is the stamp: "t=" followed
    // by one or more digits.
    const std::string& query = requests[0].query;
    ASSERT_TRUE(query.starts_with("t=") && query.size() > 2 &&
                query.find_first_not_of("0123456789", 2) == std::string::npos)
        << query;
    const std::string stamp = query.substr(2);
    EXPECT_GE(std::stoll(stamp), before);
    EXPECT_LE(std::stoll(stamp), before + 5);
    EXPECT_EQ(requests[0].host, cdn);
    EXPECT_EQ(requests[0].path, kBackgroundManifestPath);
    EXPECT_FALSE(requests[0].header("User-Agent")) << "the manifest request sends no user agent of ours";
    EXPECT_EQ(requests[1].query, "t=" + stamp);
    // An address with its own query keeps it, and the stamp follows after '&'.
    EXPECT_EQ(requests[2].query, "v=2&t=" + stamp);
    EXPECT_EQ(requests[1].header("User-Agent"), "VelmoranLauncher/1.0");
}

// Elements that are not objects, lack a url, or have a non-string name or url are skipped. So are
// names that manifest_target refuses. The checks at the end confirm that nothing was written
// outside the folder under an absolute or nested name.
TEST_F(ManifestSyncTest, SkipsElementsItCannotUse) {
    serve("ok.png", picture("ok"));
    Json no_url = {{"name", "x.png"}};
    Json numeric_name = {{"name", 7}, {"url", published_background_url("ok.png")}};
    Json numeric_url = {{"name", "y.png"}, {"url", 7}};
    Json files = Json::array({5, "text", nullptr, no_url, numeric_name, numeric_url});
    for (auto name : {"sub/x.png", "..x.png", "a..png", "..", ".", "", "back\\slash.png", "/abs.png", "C:x.png"})
        files.push_back(item(name));
    // The length 8 makes the NUL part of the name instead of ending the literal.
    files.push_back(item(std::string("nul\0.png", 8)));
    files.push_back(item("ok.png"));
    publish(files);

    sync();

    EXPECT_EQ(fetched(), (std::vector<std::string>{"ok.png"}));
    EXPECT_EQ(folder_files(), (std::vector<std::string>{"ok.png"}));
    EXPECT_FALSE(fs::exists(t.data_dir() / "abs.png"));
    EXPECT_FALSE(fs::exists(t.data_dir() / "x.png"));
}

// A valid but empty list still creates the folder, unlike the unusable manifests in the next test.
TEST_F(ManifestSyncTest, EmptyListOnlyMakesTheFolder) {
    publish(Json::array());
    sync();
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(folder_files().empty());
}

// Each case either publishes a bad body or puts a fault on the manifest path. In every case the
// sync neither creates the folder nor requests a file.
TEST_F(ManifestSyncTest, AManifestThatCannotBeUsedChangesNothing) {
    struct Case {
        const char* what;
        std::optional<std::string> text;  // nothing: a fault instead
        Fault fault;
    };
    const Case cases[] = {
        {"404", std::nullopt, {.status = 404}},
        {"HTML page", std::nullopt, {.html_on_200 = true}},
        {"time-out", std::nullopt, {.delay = 12000ms}},  // the test transport allows 10 s at least
        {"not JSON", "files: []", {}},
        {"an array", R"([{"name":"a.png","url":"https://cdn.velmoran.net/a.png"}])", {}},
        {"files missing", R"({"pictures":[]})", {}},
        {"files not a list", R"({"files":{"name":"a.png"}})", {}},
    };
    serve("a.png", "a");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The world persists across the loop, so faults and the request log are cleared for each
        // case. Fault cases publish a valid manifest, so the fault alone explains the refusal.
        world.clear_faults();
        world.clear_requests();
        publish_background_manifest(world, c.text.value_or(R"({"files":[{"name":"a.png","url":")" +
                                                           published_background_url("a.png") + R"("}]})"));
        if (!c.text) world.fault(cdn, kBackgroundManifestPath, c.fault);
        sync();
        EXPECT_FALSE(fs::exists(folder)) << "not even the folder is made";
        EXPECT_TRUE(fetched().empty());
    }
}

TEST_F(ManifestSyncTest, AFileThatCannotBeFetchedLeavesTheOldOne) {
    write_file(folder / "broken.png", "old");
    write_file(folder / "html.png", "old");
    serve("broken.png", "new");
    serve("html.png", "new");
    serve("after.png", picture("after"));
    // A status of 500, and an HTML page returned with status 200, both count as failed downloads.
    world.fault(cdn, split_url(published_background_url("broken.png")).second, {.status = 500});
    world.fault(cdn, split_url(published_background_url("html.png")).second, {.html_on_200 = true});
    // Both hashes name "new", which differs from the local "old", so both files are requested even
    // though their downloads fail.
    publish(Json::array({item("broken.png", sha256_hex("new")), item("html.png", sha256_hex("new")),
                         item("after.png")}));

    sync();

    EXPECT_EQ(read_file(folder / "broken.png"), "old");
    EXPECT_EQ(read_file(folder / "html.png"), "old");
    EXPECT_EQ(read_file(folder / "after.png"), picture("after")) << "one failure does not end the run";
    EXPECT_EQ(folder_files(), (std::vector<std::string>{"after.png", "broken.png", "html.png"}));
}

// Each sync downloads space.png, and list_backgrounds then deletes it. So every run fetches it
// again, and two runs give two requests.
TEST_F(ManifestSyncTest, ARetiredNameComesAndGoes) {
    serve("space.png", picture("published space"));
    publish(Json::array({item("space.png")}));
    for (int run = 0; run < 2; ++run) {
        sync();
        EXPECT_EQ(read_file(folder / "space.png"), picture("published space"));
        list_backgrounds(*t.app);
        EXPECT_FALSE(fs::exists(folder / "space.png"));
    }
    EXPECT_EQ(fetched(), (std::vector<std::string>{"space.png", "space.png"}));
}

// After the demo set is synced, the list is ordered by id. The downloaded files begin with the PNG
// signature.
TEST_F(ManifestSyncTest, TheDemoPublishesRealPictures) {
    publish_backgrounds(world, demo_backgrounds());
    sync();
    const auto list = list_backgrounds(*t.app);
    std::vector<std::string> ids;
    for (const auto& e : list) ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"u:moonlit_valley.png", "u:northern-lights.png", "u:sunrise.png",
                                             "u:sunset.png"}));
    for (auto name : {"moonlit_valley.png", "northern-lights.png"})
        EXPECT_EQ(read_file(folder / name).substr(0, 8), "\x89PNG\r\n\x1a\n") << name;
    // list[1] is northern-lights.png, shown with its hyphen turned into a space and without the
    // extension.
    EXPECT_EQ(list[1].name, "northern lights");
}
