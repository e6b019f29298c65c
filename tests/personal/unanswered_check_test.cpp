// A check that measured nothing changes nothing the player keeps. A video's child that could not run
// (the window has closed), was killed for its wall time (a busy machine) or from outside (the
// out-of-memory killer), could not start (a library missing) or could not load a plugin says nothing
// of the bytes: no preview, background or theme is dropped, refused for good or written without it on
// its word. And what has been measured is not measured again: a preview's verdict is kept by its bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base64.h"
#include "core/records_json.h"
#include "personal/background_list.h"
#include "personal/media_verdicts.h"
#include "personal/personal_commands.h"
#include "personal/personal_dirs.h"
#include "personal/personal_records_json.h"
#include "personal/theme_background.h"
#include "personal/theme_file.h"
#include "personal/video_probe.h"
#include "personal/workshop_file.h"
#include "platform/limited_child.h"
#include "support/test_app.h"
#include "support/unanswering_probe.h"
#include "support/video_fixtures.h"

namespace fs = std::filesystem;

namespace {

UserTheme theme_named(std::string name) {
    return UserTheme{std::move(name), "A", std::nullopt, "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
}

// A video of its own bytes for each n: each is measured by a child of its own.
std::string video(int n) {
    return mux_video(Muxer::WebM, "video/x-vp8,width=320,height=240",
                     {{vp8_key_frame(static_cast<std::uint16_t>(320 + 16 * n), 240)}});
}

WorkshopItem work(std::string id, std::optional<std::string> preview) {
    WorkshopItem item;
    item.id = id;
    item.title = "Title";
    item.author = "Автор";
    item.description = "Desc";
    item.theme = theme_named(id);
    item.preview = std::move(preview);
    item.created = 1;
    return item;
}

// Four works with a video preview each, and one with a picture.
std::vector<WorkshopItem> works_with_previews() {
    std::vector<WorkshopItem> list;
    for (int i = 0; i < 4; ++i)
        list.push_back(work("w-" + std::to_string(i), "data:video/webm;base64," + base64_encode(video(i))));
    list.push_back(work("w-picture", "data:image/png;base64," + base64_encode(background_of("x.png"))));
    return list;
}

// How every check gets no answer: each child killed for its wall time, as on a machine busy with
// something else, or one of the programs that end with none.
struct Unanswered {
    std::optional<NoAnswer> program;  // none: the busy machine
};
std::string unanswered_name(const ::testing::TestParamInfo<Unanswered>& info) {
    std::string name = info.param.program ? no_answer_name(*info.param.program) : "busy machine";
    std::ranges::replace(name, ' ', '_');
    return name;
}

struct UnansweredCheckTest : ::testing::TestWithParam<Unanswered> {
    TestApp t;
    AppState& state = t.start();
    const ChildLimits limits = video_probe_limits();

    void SetUp() override {
        wait_for_background_measuring();
        forget_background_verdicts();
        state.store.lock()->settings.backgroundId = "b:space.png";
    }
    void TearDown() override {
        answers_again();
        wait_for_background_measuring();
    }
    void no_answer() {
        if (const auto program = GetParam().program)
            set_video_probe_program(unanswering_probe(t.dir / "programs", *program));
        else
            set_video_probe_limits({.memory_bytes = limits.memory_bytes, .cpu = std::chrono::seconds(600),
                                    .wall = std::chrono::milliseconds(1)});
    }
    void answers_again() {
        set_video_probe_limits(limits);
        set_video_probe_program({});
    }
    fs::path list_file() const { return t.data_dir() / "workshop.json"; }
    std::vector<std::string> background_files() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(backgrounds_dir(*t.app), ec)) names.push_back(e.path().filename().string());
        std::ranges::sort(names);
        return names;
    }
    Settings settings() { return state.store.lock()->settings; }
    std::string store_text() const { return fs::exists(t.store_file()) ? read_file(t.store_file()) : ""; }
};

}  // namespace

// The reproduction: four video previews in the list, no check answered. The list stays as it is, in
// the file, and every command that would write it fails with the text that says so; the page is not
// given the previews meanwhile. Once the checks answer the previews are measured, once.
TEST_P(UnansweredCheckTest, AWorkshopListKeepsPreviewsThatGotNoAnswer) {
    const std::vector<WorkshopItem> works = works_with_previews();
    write_file(list_file(), write_workshop_list(works));
    const std::string before = read_file(list_file());
    const std::vector<std::string> files_before = background_files();
    no_answer();
    std::uint64_t started = limited_children_started();

    const Json listed = workshop_list(t.app).value();
    ASSERT_EQ(listed.size(), 5u);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(listed[i]["preview"].is_null()) << i << ": not shown unmeasured";
    EXPECT_EQ(listed[4]["preview"], *works[4].preview) << "a picture is read at once";
    EXPECT_EQ(limited_children_started(), started + 4);
    EXPECT_TRUE(read_file(list_file()) == before) << "the list on disk stays as it was";

    const std::string not_checked(kMediaNotCheckedNow);
    EXPECT_EQ(workshop_like(t.app, "w-0").error(), not_checked);
    EXPECT_EQ(workshop_install(t.app, state, "w-1").error(), not_checked);
    EXPECT_EQ(workshop_uninstall(t.app, state, "w-1").error(), not_checked);
    EXPECT_EQ(workshop_publish(t.app, state, work("", std::nullopt)).error(), not_checked);
    EXPECT_TRUE(read_file(list_file()) == before);
    EXPECT_EQ(background_files(), files_before);
    EXPECT_EQ(settings().backgroundId, "b:space.png");
    EXPECT_EQ(settings().userTheme, std::nullopt);

    // The checks answer: each preview is measured once, and no later command measures it again.
    answers_again();
    started = limited_children_started();
    EXPECT_EQ(workshop_list(t.app).value(), record_to_json(works));
    EXPECT_EQ(limited_children_started(), started + 4);
    EXPECT_TRUE(read_file(list_file()) == before) << "nothing to repair";
    EXPECT_TRUE(workshop_like(t.app, "w-0"));
    EXPECT_TRUE(workshop_like(t.app, "w-0"));
    const std::string installed = workshop_install(t.app, state, "w-1").value()["backgroundId"].get<std::string>();
    EXPECT_TRUE(installed.starts_with("u:workshop-") && installed.ends_with(".webm")) << installed;
    EXPECT_EQ(settings().backgroundId, installed);
    EXPECT_TRUE(find_background_by_suffix(list_backgrounds(*t.app), "/" + installed.substr(2)));
    EXPECT_EQ(limited_children_started(), started + 4) << "liked, installed and listed without a child";
    // The n-th publish measures the new preview alone.
    for (int n = 4; n < 7; ++n) {
        EXPECT_TRUE(workshop_publish(t.app, state, work("", "data:video/webm;base64," + base64_encode(video(n)))));
        EXPECT_EQ(limited_children_started(), started + n + 1) << n;
    }
    EXPECT_EQ(read_workshop_list(read_file(list_file())).value().size(), 8u);
}

// The other roads a video comes in by, each with no answer from its check: the command fails with the
// text that says so and keeps nothing, changes nothing and writes no theme without its background
// (the reproduction's export "succeeded" without it); once the checks answer the same command goes
// through, and a valid WebM is added.
TEST_P(UnansweredCheckTest, EveryRoadInKeepsNothingOnNoAnswer) {
    const fs::path outside = t.dir / "outside";
    fs::create_directories(outside);
    write_file(outside / "clip.webm", video(1));
    {
        auto store = state.store.lock();
        store->settings.userTheme = theme_named("Dusk");
    }
    const std::string exported_theme =
        write_vlstyle(theme_named("Dusk"), video(2), "video/webm");
    write_file(outside / "in.vlstyle", exported_theme);
    ensure_builtin_assets(*t.app);
    const std::string current = video(3);
    write_file(backgrounds_dir(*t.app) / "current.webm", current);
    state.store.lock()->settings.backgroundId = "u:current.webm";

    struct Road {
        const char* name;
        std::function<Result<Json>()> run;
    };
    // The export first: the import makes a background of its own the current one.
    const Road roads[] = {
        {"theme_export",
         [&] {
             t.host->save_answers = {DialogChoice::chosen(outside / "out.vlstyle")};
             return theme_export(t.app, state);
         }},
        {"backgrounds_add",
         [&] {
             t.host->open_answers = {DialogChoice::chosen(outside / "clip.webm")};
             return backgrounds_add(t.app);
         }},
        {"theme_import",
         [&] {
             t.host->open_answers = {DialogChoice::chosen(outside / "in.vlstyle")};
             return theme_import(t.app, state);
         }},
    };
    for (const Road& road : roads) {
        const std::vector<std::string> files = background_files();
        const std::string store_file = store_text();
        const std::string background_id = settings().backgroundId;
        const bool exported = fs::exists(outside / "out.vlstyle");
        const std::size_t dialogs = t.host->save_names_seen.size();
        no_answer();
        const auto refused = road.run();
        ASSERT_FALSE(refused) << road.name;
        EXPECT_EQ(refused.error(), kMediaNotCheckedNow) << road.name;
        EXPECT_EQ(background_files(), files) << road.name;
        EXPECT_EQ(store_text(), store_file) << road.name;
        EXPECT_EQ(settings().backgroundId, background_id) << road.name;
        EXPECT_EQ(fs::exists(outside / "out.vlstyle"), exported) << road.name << ": no theme without its background";
        EXPECT_EQ(t.host->save_names_seen.size(), dialogs) << road.name << ": no dialog asks where to write it";

        answers_again();
        EXPECT_TRUE(road.run()) << road.name;
    }
    const auto exported = read_vlstyle(read_file(outside / "out.vlstyle")).value();
    ASSERT_TRUE(exported.background);
    EXPECT_EQ(picture_from_data_url(*exported.background), std::optional(current));
}

// The reproduction of the close: the window goes while the list is read. No child runs after it, and
// the list, the settings and the backgrounds folder stay as they were. For good, so in a process of
// its own.
TEST_F(UnansweredCheckTest, ClosingWhileTheListIsReadChangesNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            write_file(list_file(), write_workshop_list(works_with_previews()));
            const std::string before = read_file(list_file());
            end_limited_children();
            const std::uint64_t started = limited_children_started();
            const Json listed = workshop_list(t.app).value();
            bool ok = listed.size() == 5 && listed[0]["preview"].is_null() && read_file(list_file()) == before;
            ok = ok && workshop_like(t.app, "w-0").error() == kMediaNotCheckedNow && read_file(list_file()) == before;
            ok = ok && limited_children_started() == started;
            if (!ok) std::fputs("the list changed after the close\n", stderr);
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(EachWay, UnansweredCheckTest,
                         ::testing::Values(Unanswered{}, Unanswered{NoAnswer::KilledFromOutside},
                                           Unanswered{NoAnswer::CannotStart}, Unanswered{NoAnswer::PluginUnloadable}),
                         unanswered_name);
