// The background list over the built-in and the user backgrounds folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/game_dir.h"
#include "core/safe_path.h"
#include "personal/background_list.h"
#include "personal/media_verdicts.h"
#include "personal/personal_commands.h"
#include "support/picture_fixtures.h"
#include "support/png_fixture.h"
#include "support/test_app.h"
#include "support/gate.h"
#include "support/video_fixtures.h"
#include "app/dispatcher.h"
#include "platform/limited_child.h"
#include "platform/process_paths.h"

#include <algorithm>
#include <atomic>

namespace fs = std::filesystem;

namespace {

// Files written by a test have just changed: a clock an hour on has them settled, so that no verdict
// is measured once more for that.
struct SettledClock {
    SettledClock() {
        set_background_verdict_clock([] {
            timespec now = file_clock_now();
            now.tv_sec += 3600;
            return now;
        });
    }
    ~SettledClock() {
        wait_for_background_measuring();
        set_background_verdict_clock({});
    }
};

struct BackgroundListTest : ::testing::Test {
    TestApp t;
    fs::path builtin, user;

    void SetUp() override {
        builtin = resources_dir(*t.app) / "backgrounds";
        user = t.data_dir() / "backgrounds";
        // The list reads the resources folder where the launcher finds it: here, the application-data
        // folder's, unless a machine has one beside the test program.
        if (!is_inside(t.data_dir(), builtin)) GTEST_SKIP() << "a resources folder outside the test: " << builtin;
    }
    void touch_builtin(const std::string& name) { write_file(builtin / name, background_of(name)); }
    void touch_user(const std::string& name) { write_file(user / name, background_of(name)); }
    // The list once every video in it has been measured.
    std::vector<BackgroundEntry> measured_list() {
        (void)list_backgrounds(*t.app);
        wait_for_background_measuring();
        return list_backgrounds(*t.app);
    }
    std::vector<std::string> ids() {
        std::vector<std::string> out;
        for (const auto& e : measured_list()) out.push_back(e.id);
        return out;
    }
};

}  // namespace

TEST_F(BackgroundListTest, OnlyTheExtractedPictures) {
    auto reply = backgrounds_list(t.app);
    ASSERT_TRUE(reply);
    const std::string folder = user.string();
    EXPECT_EQ(dump_compact(*reply),
              R"([{"id":"u:sunrise.png","name":"sunrise","file":")" + folder +
                  R"(/sunrise.png","builtin":false,"category":"Природа","held":false},)"
                  R"({"id":"u:sunset.png","name":"sunset","file":")" + folder +
                  R"(/sunset.png","builtin":false,"category":"Свои","held":false}])");
}

TEST_F(BackgroundListTest, BuiltInFirstEachFolderInByteOrderNamesOnce) {
    for (auto name : {"space.png", "harbour.png", "city.jpg", "Zeta.webm"}) touch_builtin(name);
    for (auto name : {"harbour.png", "a.png", "B.png", "17-x.png", "notes.txt", "x.part", "x.png.tmp", "Sunset.JPG",
                      "my-best_photo.png", "aurora.png", "Мой фон.gif"})
        touch_user(name);
    touch_user("clip.mp4");
    fs::create_directories(user / "stills");

    EXPECT_EQ(ids(), (std::vector<std::string>{
                         "b:Zeta.webm", "b:city.jpg", "b:harbour.png", "b:space.png",  //
                         "u:17-x.png", "u:B.png", "u:Sunset.JPG", "u:a.png", "u:clip.mp4", "u:my-best_photo.png",
                         "u:sunrise.png", "u:sunset.png", "u:Мой фон.gif"}));
    EXPECT_FALSE(fs::exists(user / "aurora.png")) << "a retired name is deleted before the folders are read";
}

TEST_F(BackgroundListTest, NamesAndCategories) {
    for (auto name : {"space.png", "ruins.webp", "canyon.jpeg", "mountains.png", "Space.png"}) touch_builtin(name);
    for (auto name : {"Sunset.JPG", "my-best_photo.png", "a.b.png", ".png", "x..png", "space..png", "storm...webm"})
        touch_user(name);

    struct Expected {
        std::string name, category;
        bool builtin;
    };
    const std::map<std::string, Expected> expected = {
        {"b:space.png", {"space", "Космос", true}},
        {"b:ruins.webp", {"ruins", "Город", true}},
        {"b:canyon.jpeg", {"canyon", "Пустоши", true}},
        {"b:mountains.png", {"mountains", "Природа", true}},
        {"b:Space.png", {"Space", "Свои", true}},  // categories compare case-sensitively
        {"u:Sunset.JPG", {"Sunset", "Свои", false}},
        {"u:my-best_photo.png", {"my best photo", "Свои", false}},
        {"u:a.b.png", {"a.b", "Свои", false}},
        {"u:.png", {"", "Свои", false}},
        // The dots before the extension go with it, so the category sees the plain stem.
        {"u:x..png", {"x", "Свои", false}},
        {"u:space..png", {"space", "Космос", false}},
        {"u:storm...webm", {"storm", "Космос", false}},
        {"u:sunrise.png", {"sunrise", "Природа", false}},
        {"u:sunset.png", {"sunset", "Свои", false}},
    };
    const auto list = measured_list();
    ASSERT_EQ(list.size(), expected.size());
    for (const auto& entry : list) {
        SCOPED_TRACE(entry.id);
        ASSERT_TRUE(expected.contains(entry.id));
        const Expected& e = expected.at(entry.id);
        EXPECT_EQ(entry.name, e.name);
        EXPECT_EQ(entry.category, e.category);
        EXPECT_EQ(entry.builtin, e.builtin);
        EXPECT_EQ(entry.file, ((e.builtin ? builtin : user) / entry.id.substr(2)).string());
    }
}

// A name with replacement characters would lead nowhere: the page could neither show nor remove
// such a file. It is left out, and left where the player put it.
TEST_F(BackgroundListTest, NamesThatAreNotUtf8AreLeftOut) {
    touch_user(std::string("caf\xe9.png"));
    touch_user("café.png");
    EXPECT_EQ(ids(), (std::vector<std::string>{"u:café.png", "u:sunrise.png", "u:sunset.png"}));
    EXPECT_TRUE(fs::exists(user / std::string("caf\xe9.png")));
}

// The web view decodes a background whole, by its content: a 16000 × 16000 picture of a few hundred
// kilobytes holds gigabytes there, and so does one frame of a video. What is stored past the bounds,
// or in a format no check measures, is not listed, so the page shows its first background in its
// place, and it is not handed out as a data URL either.
TEST_F(BackgroundListTest, WhatIsNotMeasuredWithinBoundsIsLeftOut) {
    write_file(user / "huge.png", make_png({.width = 16000, .height = 16000, .color_type = 0, .bit_depth = 1}));
    write_file(builtin / "wide.jpg", make_jpeg(9000, 100));
    write_file(user / "bitmap.png", make_bmp_rle(16000, 16000));
    write_file(user / "icon.gif", make_ico(256, 256));
    write_file(user / "vector.webp", make_svg(16000, 16000));
    write_file(user / "huge.webm", mux_video(Muxer::WebM, "video/x-vp8,width=320,height=240", {{vp8_key_frame(16000, 16000)}}));
    write_file(user / "fine.gif", make_gif(1920, 1080));
    // Every frame of an animated PNG a whole canvas: 7.06 GB in the web process at 36 s.
    write_file(user / "moving.png", many_frames_apng(1920, 1080));
    write_file(user / "loop.png", small_animation_apng());
    touch_user("clip.webm");
    touch_user("clip.mp4");
    EXPECT_EQ(ids(), (std::vector<std::string>{"u:clip.mp4", "u:clip.webm", "u:fine.gif", "u:loop.png",
                                               "u:sunrise.png", "u:sunset.png"}));
    for (const char* name : {"huge.png", "bitmap.png", "icon.gif", "vector.webp", "huge.webm", "moving.png"})
        EXPECT_EQ(background_get_data_url(t.app, (user / name).string()).value(), Json(nullptr)) << name;
    EXPECT_TRUE(background_get_data_url(t.app, (user / "fine.gif").string()).value().is_string());
    EXPECT_TRUE(background_get_data_url(t.app, (user / "loop.png").string()).value().is_string());
    EXPECT_TRUE(background_get_data_url(t.app, (user / "clip.webm").string()).value().is_string());
}

// The list never waits for a video: one not measured yet is left out, measured on a thread of its own,
// and the page is told once it is in; a video refused by its measurement never is. Pictures are
// read at once.
TEST_F(BackgroundListTest, AVideoJoinsTheListOnceMeasured) {
    touch_user("clip.webm");
    touch_user("still.png");
    write_file(user / "huge.webm", mux_video(Muxer::WebM, "video/x-vp8,width=320,height=240", {{vp8_key_frame(16000, 16000)}}));
    std::vector<std::string> first;
    for (const auto& e : list_backgrounds(*t.app)) first.push_back(e.id);
    EXPECT_EQ(first, (std::vector<std::string>{"u:still.png", "u:sunrise.png", "u:sunset.png"}));
    // Nor is a video handed to the page before it is measured.
    EXPECT_EQ(background_get_data_url(t.app, (user / "clip.webm").string()).value(), Json(nullptr));
    wait_for_background_measuring();
    const std::size_t heard = t.host->events_named(kBackgroundsChangedEvent).size();
    EXPECT_GE(heard, 1u);
    EXPECT_EQ(ids(), (std::vector<std::string>{"u:clip.webm", "u:still.png", "u:sunrise.png", "u:sunset.png"}));
    EXPECT_TRUE(background_get_data_url(t.app, (user / "clip.webm").string()).value().is_string());
    EXPECT_EQ(t.host->events_named(kBackgroundsChangedEvent).size(), heard) << "nothing new to tell";
}

// The page lists again at every "backgrounds:changed", and a listing meets every video still being
// measured: however many listings there are, each video is measured by one child and the page hears
// of it once (ten videos and one refused: eleven events, where each listing used to add one more).
TEST_F(BackgroundListTest, ThePageHearsOnceOfEachVideo) {
    for (int i = 0; i < 10; ++i) touch_user("clip" + std::to_string(i) + ".webm");
    write_file(user / "huge.webm", mux_video(Muxer::WebM, "video/x-vp8,width=320,height=240", {{vp8_key_frame(16000, 16000)}}));
    std::atomic<int> relisted{0};
    const SettledClock settled_clock;
    t.host->on_emit = [&](std::string_view event) {
        if (event != kBackgroundsChangedEvent) return;
        ++relisted;
        (void)list_backgrounds(*t.app);
    };
    const std::uint64_t before = limited_children_started();
    for (int i = 0; i < 20; ++i) (void)list_backgrounds(*t.app);
    wait_for_background_measuring();
    t.host->on_emit = nullptr;
    EXPECT_EQ(t.host->events_named(kBackgroundsChangedEvent).size(), 11u);
    EXPECT_EQ(relisted.load(), 11);
    EXPECT_EQ(limited_children_started(), before + 11);
    EXPECT_EQ(list_backgrounds(*t.app).size(), 12u) << "the ten videos and the two pictures";
    wait_for_background_measuring();
    EXPECT_EQ(t.host->events_named(kBackgroundsChangedEvent).size(), 11u) << "nothing new to tell";
}

// The page asks whether its chosen background, not listed, is a video still being measured: it shows
// no other one until it hears that the measuring is done, whatever came of it.
TEST_F(BackgroundListTest, AChosenVideoIsPendingUntilItIsMeasured) {
    for (int i = 0; i < 5; ++i) touch_user("clip" + std::to_string(i) + ".webm");
    write_file(user / "huge.webm", mux_video(Muxer::WebM, "video/x-vp8,width=320,height=240", {{vp8_key_frame(16000, 16000)}}));
    touch_user("still.png");
    // The chosen one goes before the others: listed by the second event at the latest. The measuring
    // thread waits at the first event, so that the others are still to be measured meanwhile.
    Gate first_heard;
    const auto open_at_exit = first_heard.opened_at_exit();
    std::vector<std::vector<std::string>> listed_at_event;
    const SettledClock settled_clock;
    t.host->on_emit = [&](std::string_view) {
        if (listed_at_event.empty()) first_heard.pass();
        std::vector<std::string> ids;
        for (const auto& e : list_backgrounds(*t.app)) ids.push_back(e.id);
        listed_at_event.push_back(std::move(ids));
    };
    (void)list_backgrounds(*t.app);
    EXPECT_EQ(background_pending(t.app, "u:huge.webm").value(), Json(true));
    EXPECT_EQ(background_pending(t.app, "u:clip4.webm").value(), Json(true));
    for (const char* id : {"u:still.png", "u:sunrise.png", "u:none.webm", "x:clip4.webm", "u:../clip4.webm", "u:"})
        EXPECT_EQ(background_pending(t.app, id).value(), Json(false)) << id;
    first_heard.open();
    wait_for_background_measuring();
    t.host->on_emit = nullptr;
    ASSERT_GE(listed_at_event.size(), 2u);
    EXPECT_TRUE(std::ranges::find(listed_at_event[1], "u:clip4.webm") != listed_at_event[1].end())
        << testing::PrintToString(listed_at_event);
    EXPECT_EQ(t.host->events_named(kBackgroundsChangedEvent).size(), 6u);
    for (const char* id : {"u:clip4.webm", "u:huge.webm", "u:clip0.webm"})
        EXPECT_EQ(background_pending(t.app, id).value(), Json(false)) << id;
    EXPECT_EQ(dispatch_command(t.app, "background_pending", Json{{"id", "u:clip4.webm"}}).text, "false");
}

// Only what can be served is offered: a regular file (a link to one counts) within the size limit.
// A folder, a pipe, a socket, a link to a device or a pipe, a file past the limit (a sparse gigabyte
// among them) is not listed, and nothing of it is read: a pipe would hold the listing for good.
TEST_F(BackgroundListTest, OnlyRegularFilesWithinTheSizeLimit) {
    touch_user("plain.png");
    fs::create_directories(user / "folder.png");
    ASSERT_EQ(::mkfifo((user / "pipe.webm").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", user / "zero.mp4");
    fs::create_symlink("/dev/null", user / "null.png");
    fs::create_symlink(user / "pipe.webm", user / "to-pipe.gif");
    fs::create_symlink(user / "plain.png", user / "to-plain.png");
    const int sock = bound_socket(user / "socket.jpg");
    touch_user("sparse.png");
    fs::resize_file(user / "sparse.png", 1ull << 30);
    touch_user("one-past.jpg");
    fs::resize_file(user / "one-past.jpg", kBackgroundSizeLimit + 1);
    touch_user("at-limit.jpg");
    fs::resize_file(user / "at-limit.jpg", kBackgroundSizeLimit);

    EXPECT_EQ(ids(), (std::vector<std::string>{"u:at-limit.jpg", "u:plain.png", "u:sunrise.png", "u:sunset.png",
                                               "u:to-plain.png"}));
    ::close(sock);
}

TEST(BackgroundList, MissingFoldersAreEmpty) {
    TempDir d;
    EXPECT_TRUE(list_background_folders(d / "none", d / "neither").empty());
    write_file(d / "file", "x");
    EXPECT_TRUE(list_background_folders(d / "file", d / "file").empty());
}

TEST(BackgroundList, StemDropsTheLastExtensionAndTheDotsBeforeIt) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"space.png", "space"}, {"my.photo.png", "my.photo"}, {"x..png", "x"},   {".png", ""},
        {"..png", ""},          {"a..b...png", "a..b"},       {"noext", "noext"}, {"dots...", "dots"},
        {"Sunset.JPG", "Sunset"},
    };
    for (const auto& [name, stem] : cases) EXPECT_EQ(background_stem(name), stem) << name;
}

TEST(BackgroundList, Endings) {
    const std::pair<const char*, bool> cases[] = {
        {"a.png", true},      {"a.PNG", true},     {"a.Jpeg", true},  {"a.jpg", true},   {"a.webp", true},
        {"a.gif", true},      {"a.MP4", true},     {"a.webm", true},  {".png", true},    {"a.png.part", false},
        {"a.part", false},    {"a.txt", false},    {"png", false},    {"a.png ", false}, {"a.svg", false},
        {"a.tiff", false},    {"a.mov", false},
    };
    for (const auto& [name, listed] : cases) EXPECT_EQ(has_background_ending(name), listed) << name;
}

TEST(BackgroundList, MediaTypes) {
    const std::pair<const char*, const char*> cases[] = {
        {"/x/a.png", "image/png"},   {"/x/a.JPG", "image/jpeg"},  {"/x/a.jpeg", "image/jpeg"},
        {"/x/a.webp", "image/webp"}, {"/x/a.gif", "image/gif"},   {"/x/a.mp4", "video/mp4"},
        {"/x/a.WEBM", "video/webm"}, {"/x/readme.txt", "image/png"}, {"/x/noext", "image/png"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(background_media_type(path), type) << path;
}

TEST(BackgroundList, FindBySuffix) {
    const std::vector<BackgroundEntry> list = {
        {.id = "b:a.png", .file = "/r/a.png"},
        {.id = "u:1-a.png", .file = "/u/1-a.png"},
        {.id = "u:2-a.png", .file = "/u/2-a.png"},
    };
    EXPECT_EQ(find_background_by_suffix(list, "1-a.png")->id, "u:1-a.png");
    EXPECT_EQ(find_background_by_suffix(list, "a.png")->id, "b:a.png") << "the first that ends so";
    EXPECT_EQ(find_background_by_suffix(list, "/u/2-a.png")->id, "u:2-a.png");
    EXPECT_FALSE(find_background_by_suffix(list, "A.png"));
    EXPECT_FALSE(find_background_by_suffix({}, "a.png"));
}
