// What the web view made of what the page was given: a video it played past the bounds is refused for
// good, and what it had when its process ended is held until the player picks it.
#include <gtest/gtest.h>

#include "app/dispatcher.h"
#include "core/base64.h"
#include "core/file_io.h"
#include "core/safe_path.h"
#include "personal/background_list.h"
#include "personal/media_verdicts.h"
#include "personal/personal_commands.h"
#include "personal/web_view_verdicts.h"
#include "personal/workshop_file.h"
#include "platform/process_paths.h"
#include "support/png_fixture.h"
#include "support/test_app.h"
#include "support/video_fixtures.h"

namespace fs = std::filesystem;

namespace {

struct WebViewVerdictsTest : ::testing::Test {
    TestApp t;
    fs::path user;

    void SetUp() override {
        forget_web_view_verdicts();
        t.start();
        user = t.data_dir() / "backgrounds";
        fs::create_directories(user);
    }
    void TearDown() override {
        wait_for_background_measuring();
        forget_web_view_verdicts();
    }

    DispatchReply call(std::string_view name, Json args) { return dispatch_command(t.app, name, args); }
    std::string data_url(const fs::path& file) {
        DispatchReply r = call("background_get_data_url", {{"path", file.string()}});
        EXPECT_EQ(r.kind, DispatchReply::Kind::Ok) << r.text;
        return r.text;
    }
    bool refused(const fs::path& file, std::uint64_t width, std::uint64_t height) {
        DispatchReply r = call("background_refused", {{"path", file.string()}, {"width", width}, {"height", height}});
        EXPECT_EQ(r.kind, DispatchReply::Kind::Ok) << r.text;
        return r.text == "true";
    }
    // The listing once every video in it is measured: each id with whether it is held.
    std::map<std::string, bool> listed() {
        (void)list_backgrounds(*t.app);
        wait_for_background_measuring();
        std::map<std::string, bool> out;
        for (const BackgroundEntry& entry : list_backgrounds(*t.app)) out[entry.id] = entry.held;
        return out;
    }
    // The next start of the launcher: nothing kept in memory, the data folder as it was left.
    void start_again() { forget_web_view_verdicts(); }
    std::size_t changed_events() const { return t.host->events_named(kBackgroundsChangedEvent).size(); }
};

TEST(VideoSizePastBounds, TheSizeTheWebViewReportsAgainstTheBounds) {
    struct Case {
        std::uint64_t width, height;
        bool past;
    };
    for (const Case& c : std::initializer_list<Case>{
             {64, 64, false},
             {3840, 2160, false},
             {3840, 2176, false},  // whole coding blocks of 3840×2160
             {3840, 2177, true},
             {4096, 2000, false},
             {4097, 1, true},
             {1, 4097, true},
             {6400, 64, true},  // a 64×64 stream with a pixel aspect ratio of 100/1
             {7680, 4320, true},
             {0, 0, false},
         }) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(video_size_past_bounds(c.width, c.height), c.past);
    }
}

// The page reports a video past the bounds: those bytes are never listed or handed to the page again,
// under any name, at this start or the next, and a workshop preview of them is given to the page as
// none.
TEST_F(WebViewVerdictsTest, ARefusalHoldsForTheBytesAcrossStarts) {
    const std::string bytes = background_of("clip.webm");
    write_file(user / "clip.webm", bytes);
    write_file(user / "kept.webm", bytes);
    ASSERT_TRUE(listed().contains("u:clip.webm"));
    ASSERT_NE(data_url(user / "clip.webm"), "null");

    const std::size_t events = changed_events();
    EXPECT_TRUE(refused(user / "clip.webm", 6400, 64));
    EXPECT_EQ(changed_events(), events + 1) << "the page lists again";

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "this start" : "the next start");
        const auto list = listed();
        EXPECT_FALSE(list.contains("u:clip.webm"));
        EXPECT_FALSE(list.contains("u:kept.webm")) << "the same bytes under another name";
        EXPECT_TRUE(list.contains("u:sunrise.png"));
        EXPECT_EQ(data_url(user / "clip.webm"), "null");
        start_again();
    }
    // Read back from the data folder: private to the player, as everything there.
    struct stat st {};
    ASSERT_EQ(::stat((t.data_dir() / "web-view-verdicts.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Only a size past the bounds of what this page was given counts; anything else refuses nothing.
TEST_F(WebViewVerdictsTest, NothingIsRefusedWithoutASizePastTheBoundsOfWhatWasHanded) {
    write_file(user / "clip.webm", background_of("clip.webm"));
    (void)listed();
    ASSERT_NE(data_url(user / "clip.webm"), "null");

    EXPECT_FALSE(refused(user / "clip.webm", 3840, 2160)) << "within the bounds";
    EXPECT_FALSE(refused(user / "never-handed.webm", 6400, 64)) << "nothing was handed under that name";
    EXPECT_TRUE(listed().contains("u:clip.webm"));
    EXPECT_FALSE(fs::exists(t.data_dir() / "web-view-verdicts.json"));

    // The end of the web process starts a new life: what the old page was given cannot be refused
    // by a report that arrives late, only held.
    hold_handed_media(*t.app);
    EXPECT_FALSE(refused(user / "clip.webm", 6400, 64));

    const DispatchReply bad = call("background_refused", {{"path", "x.webm"}, {"width", -1}, {"height", 64}});
    EXPECT_EQ(bad.kind, DispatchReply::Kind::Rejected);
}

// The web process ended: what the page had been given is held. The listing marks it, the page's door
// gives no data URL for it, and so it is not shown by itself after the page comes back, nor at the
// next start, until the player picks it (the page sets it as the background).
TEST_F(WebViewVerdictsTest, WhatThePageHadWhenItsProcessEndedIsHeldUntilPicked) {
    write_file(user / "a.png", background_of("a.png"));
    write_file(user / "b.webm", background_of("b.webm"));
    (void)listed();
    ASSERT_NE(data_url(user / "a.png"), "null");

    hold_handed_media(*t.app);
    start_again();
    auto list = listed();
    EXPECT_TRUE(list.at("u:a.png"));
    EXPECT_FALSE(list.at("u:b.webm")) << "never handed";
    EXPECT_EQ(data_url(user / "a.png"), "null");
    EXPECT_NE(data_url(user / "b.webm"), "null");

    // A second end of the process holds what the new page was given; the first stays held.
    hold_handed_media(*t.app);
    list = listed();
    EXPECT_TRUE(list.at("u:a.png"));
    EXPECT_TRUE(list.at("u:b.webm"));

    const std::size_t events = changed_events();
    const DispatchReply picked = call("store_set_settings", {{"patch", {{"backgroundId", "u:a.png"}}}});
    ASSERT_EQ(picked.kind, DispatchReply::Kind::Ok) << picked.text;
    EXPECT_EQ(changed_events(), events + 1) << "the page lists again and shows it";
    list = listed();
    EXPECT_FALSE(list.at("u:a.png"));
    EXPECT_TRUE(list.at("u:b.webm"));
    EXPECT_NE(data_url(user / "a.png"), "null");

    // Picking one that is not held tells the page nothing new.
    (void)call("store_set_settings", {{"patch", {{"backgroundId", "u:sunrise.png"}}}});
    EXPECT_EQ(changed_events(), events + 1);
}

// A workshop preview the page had when its process ended comes back as none until the player installs
// that work.
TEST_F(WebViewVerdictsTest, AHeldPreviewComesBackWithItsInstall) {
    const std::string picture = background_of("p.png");
    const std::string preview = "data:image/png;base64," + base64_encode(picture);
    WorkshopItem work = load_workshop(*t.app).front();
    work.title = "Закат";
    work.preview = preview;
    const auto published = workshop_publish(t.app, t.state(), work);
    ASSERT_TRUE(published) << published.error();
    const std::string id = (*published)["id"].get<std::string>();

    const auto preview_of = [&] {
        DispatchReply r = call("workshop_list", Json::object());
        EXPECT_EQ(r.kind, DispatchReply::Kind::Ok) << r.text;
        const Json works = parse_json_limited(r.text).value();
        for (const Json& w : works)
            if (w.at("id") == id) return w.at("preview");
        return Json("missing");
    };
    ASSERT_EQ(preview_of(), preview);
    hold_handed_media(*t.app);
    start_again();
    EXPECT_TRUE(preview_of().is_null());
    EXPECT_TRUE(preview_of().is_null()) << "asked again, still held";

    ASSERT_EQ(call("workshop_install", {{"id", id}}).kind, DispatchReply::Kind::Ok);
    EXPECT_EQ(preview_of(), preview);
}

// The record is the launcher's own: one that does not read is kept aside once, never over an earlier
// copy, and the lists start empty; and each list keeps its newest entries within its bound.
TEST_F(WebViewVerdictsTest, AnUnreadableRecordIsKeptAsideAndTheListsStayBounded) {
    const fs::path record = t.data_dir() / "web-view-verdicts.json";
    write_file(record, "{\"refused\": [{\"sha256\": 1}]");
    for (std::size_t i = 0; i <= kMaxRefusedMedia; ++i) {
        const std::string name = "f" + std::to_string(i);
        note_handed_media(*t.app, name, name);
        ASSERT_TRUE(refuse_handed_media(*t.app, name, 6400, 64));
    }
    EXPECT_EQ(read_whole_file(t.data_dir() / "web-view-verdicts.json.bad").value_or(""), "{\"refused\": [{\"sha256\": 1}]");
    start_again();
    EXPECT_EQ(web_view_verdict_of_bytes(*t.app, "f0"), WebViewVerdict::Shown) << "the oldest went";
    EXPECT_EQ(web_view_verdict_of_bytes(*t.app, "f1"), WebViewVerdict::Refused);
    EXPECT_EQ(web_view_verdict_of_bytes(*t.app, "f" + std::to_string(kMaxRefusedMedia)), WebViewVerdict::Refused);
}

}  // namespace
