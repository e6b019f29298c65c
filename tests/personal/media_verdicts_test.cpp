// A background file is measured once while it stays as it is: its verdict is kept by its identity
// (device, inode, size, modification and status-change times), and counted here by the child
// processes that measure videos.
#include "personal/media_verdicts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "personal/media_check.h"
#include "personal/video_probe.h"
#include "platform/limited_child.h"
#include "support/crafted_videos.h"
#include "support/temp_dir.h"
#include "support/unanswering_probe.h"
#include "support/video_fixtures.h"

namespace fs = std::filesystem;

namespace {

// Files made by a test have just changed; a clock an hour on has them settled.
struct MediaVerdictsTest : ::testing::Test {
    TempDir dir;
    const ChildLimits limits = video_probe_limits();
    void SetUp() override {
        wait_for_background_measuring();  // no listing of another test measures meanwhile
        set_background_verdict_clock([] {
            timespec now = file_clock_now();
            now.tv_sec += 3600;
            return now;
        });
    }
    void TearDown() override {
        set_video_probe_limits(limits);
        set_video_probe_program({});
        wait_for_background_measuring();
        set_background_verdict_clock({});
    }
    // What a listing says once the measuring thread has done what it was given.
    std::optional<Status> listed(const fs::path& file) {
        if (auto known = listed_background_verdict(file, [] {})) return known;
        wait_for_background_measuring();
        return listed_background_verdict(file, [] {});
    }
};

}  // namespace

TEST_F(MediaVerdictsTest, AFileIsMeasuredOnceUntilItChanges) {
    const fs::path clip = dir / "clip.webm";
    write_file(clip, background_of("clip.webm"));
    const std::uint64_t before = limited_children_started();
    EXPECT_TRUE(background_verdict(clip));
    EXPECT_TRUE(background_verdict(clip));
    EXPECT_TRUE(listed(clip).value());
    EXPECT_EQ(limited_children_started(), before + 1);

    // Another name for the same file (a link) is the same file.
    fs::create_symlink(clip, dir / "link.webm");
    EXPECT_TRUE(background_verdict(dir / "link.webm"));
    EXPECT_EQ(limited_children_started(), before + 1);

    // Any change of its identity is measured again: new content of another size, the same bytes
    // written again (new times), a file put in its place.
    write_file(clip,
               mux_video(Muxer::WebM, "video/x-vp8,width=320,height=240", {{vp8_key_frame(16000, 16000)}}));
    EXPECT_FALSE(background_verdict(clip));
    EXPECT_EQ(limited_children_started(), before + 2);
    write_file(clip, background_of("clip.webm"));
    EXPECT_TRUE(background_verdict(clip));
    EXPECT_EQ(limited_children_started(), before + 3);
    write_file(dir / "other.webm", background_of("clip.webm"));
    fs::rename(dir / "other.webm", clip);
    EXPECT_TRUE(background_verdict(clip));
    EXPECT_EQ(limited_children_started(), before + 4);
    EXPECT_TRUE(background_verdict(clip));
    EXPECT_EQ(limited_children_started(), before + 4);
}

// A listing never waits for a video: it hears of it once the verdict is in.
TEST_F(MediaVerdictsTest, AListingIsToldOnceTheVideoIsMeasured) {
    const fs::path clip = dir / "clip.mp4";
    const fs::path huge = dir / "huge.webm";
    write_file(clip, background_of("clip.mp4"));
    write_file(huge,
               mux_video(Muxer::WebM, "video/x-vp8,width=320,height=240", {{vp8_key_frame(16000, 16000)}}));
    std::promise<void> clip_in;
    int told_of_huge = 0;
    EXPECT_EQ(listed_background_verdict(clip, [&] { clip_in.set_value(); }), std::nullopt);
    EXPECT_EQ(listed_background_verdict(huge, [&] { ++told_of_huge; }), std::nullopt);
    clip_in.get_future().wait();
    wait_for_background_measuring();
    EXPECT_EQ(told_of_huge, 1) << "a refused video is told of once: it is no longer being measured";
    const std::uint64_t measured = limited_children_started();
    EXPECT_TRUE(listed_background_verdict(clip, {}).value());
    EXPECT_FALSE(listed_background_verdict(huge, {}).value());
    EXPECT_EQ(limited_children_started(), measured);
}

// A file that changed just before it was measured may change again without its times moving: its
// verdict holds until it has settled, and it is measured once more after that.
TEST_F(MediaVerdictsTest, AFileMeasuredBeforeItSettledIsMeasuredAgainOnce) {
    const fs::path clip = dir / "clip.webm";
    write_file(clip, background_of("clip.webm"));
    struct stat st {};
    ASSERT_EQ(::stat(clip.c_str(), &st), 0);
    auto now = std::make_shared<timespec>(st.st_ctim);
    set_background_verdict_clock([now] { return *now; });

    const std::uint64_t before = limited_children_started();
    EXPECT_TRUE(background_verdict(clip));
    EXPECT_TRUE(listed_background_verdict(clip, [] {}).value());
    wait_for_background_measuring();
    EXPECT_EQ(limited_children_started(), before + 1);

    now->tv_sec += kSettleSeconds + 1;
    EXPECT_TRUE(listed_background_verdict(clip, [] {}).value()) << "the listing still answers at once";
    wait_for_background_measuring();
    EXPECT_EQ(limited_children_started(), before + 2);
    EXPECT_TRUE(listed_background_verdict(clip, [] {}).value());
    EXPECT_TRUE(background_verdict(clip));
    wait_for_background_measuring();
    EXPECT_EQ(limited_children_started(), before + 2);
}

// A child killed for its CPU time or its memory was ended by the file; one killed for its wall time
// may have been ended by a busy machine: that verdict is not kept, and the file is measured again.
TEST_F(MediaVerdictsTest, AVerdictOfAChildOutOfTimeIsNotKept) {
    const fs::path many = dir / "many.mp4";
    write_file(many, many_samples_mp4(2'000'000));
    const std::uint64_t before = limited_children_started();
    set_video_probe_limits({.memory_bytes = limits.memory_bytes, .cpu = std::chrono::seconds(1),
                            .wall = std::chrono::seconds(600)});
    EXPECT_EQ(background_verdict(many).error(), kNotMeasuredMedia);
    EXPECT_EQ(background_verdict(many).error(), kNotMeasuredMedia);
    EXPECT_EQ(limited_children_started(), before + 1);

    const fs::path clip = dir / "clip.webm";
    write_file(clip, background_of("clip.webm"));
    set_video_probe_limits({.memory_bytes = limits.memory_bytes, .cpu = std::chrono::seconds(600),
                            .wall = std::chrono::milliseconds(1)});
    EXPECT_EQ(background_verdict(clip).error(), kMediaNotCheckedNow) << "no refusal: nothing was measured";
    EXPECT_EQ(limited_children_started(), before + 2);
    set_video_probe_limits(limits);
    EXPECT_TRUE(background_verdict(clip));
    EXPECT_EQ(limited_children_started(), before + 3);
}

// A video a listing met whose check got no answer (here its child killed from outside, as the
// out-of-memory killer does) is asked about again by the measuring thread itself, kUnansweredRetrySeconds
// after the no-answer (not after the check's start: a check may take its whole wall time), for as long
// as it gets none; and the listing's listener hears once it is measured: the page lists only when told,
// and the chosen video would stay away otherwise. Meanwhile listings do not ask again (the page lists
// at every event). By the clock here each child takes five seconds.
TEST_F(MediaVerdictsTest, AVideoThatGotNoAnswerIsAskedAgainAfterThePause) {
    const fs::path clip = dir / "clip.webm";
    write_file(clip, background_of("clip.webm"));
    const std::uint64_t before = limited_children_started();
    auto now = std::make_shared<timespec>(file_clock_now());
    now->tv_sec += 3600;
    set_background_verdict_clock([now, before] {
        timespec at = *now;
        at.tv_sec += 5 * static_cast<long>(limited_children_started() - before);
        return at;
    });
    set_video_probe_program(unanswering_probe(dir.path(), NoAnswer::KilledFromOutside));
    auto told = std::make_shared<std::atomic<int>>(0);
    const BackgroundsChanged page(this, [told] { ++*told; });

    EXPECT_EQ(listed_background_verdict(clip, page), std::nullopt);
    wait_for_background_measuring();
    EXPECT_EQ(limited_children_started(), before + 1);
    EXPECT_EQ(told->load(), 1) << "told, as of any video the thread is done with";
    for (int i = 0; i < 5; ++i) EXPECT_EQ(listed_background_verdict(clip, page), std::nullopt);
    EXPECT_FALSE(background_being_measured(clip, page));
    wait_for_background_measuring();
    EXPECT_EQ(limited_children_started(), before + 1) << "not asked again at once";

    now->tv_sec += kUnansweredRetrySeconds - 1;
    wait_for_background_measuring();
    EXPECT_EQ(limited_children_started(), before + 1) << "the pause counts from the no-answer";
    now->tv_sec += 1;
    wait_for_background_measuring();
    EXPECT_EQ(limited_children_started(), before + 2) << "asked again with no listing";
    EXPECT_EQ(told->load(), 1) << "no answer again: nothing to tell";

    set_video_probe_program({});
    now->tv_sec += kUnansweredRetrySeconds - 1;
    wait_for_background_measuring();
    EXPECT_EQ(limited_children_started(), before + 2);
    now->tv_sec += 1;
    wait_for_background_measuring();
    EXPECT_EQ(limited_children_started(), before + 3);
    EXPECT_EQ(told->load(), 2) << "the page hears that the video is measured";
    EXPECT_TRUE(listed_background_verdict(clip, page).value());
    now->tv_sec += 10 * kUnansweredRetrySeconds;
    wait_for_background_measuring();
    EXPECT_EQ(limited_children_started(), before + 3) << "measured: never asked again";
}

// One listener hears once of each video, however many of its listings met the video while it waited
// or was measured; each video is measured by one child.
TEST_F(MediaVerdictsTest, EachListenerHearsOnceOfEachVideo) {
    std::vector<fs::path> clips;
    for (int i = 0; i < 4; ++i) {
        clips.push_back(dir / ("clip" + std::to_string(i) + ".webm"));
        write_file(clips.back(), background_of("clip.webm"));
    }
    const std::uint64_t before = limited_children_started();
    auto page = std::make_shared<std::atomic<int>>(0);
    auto dock = std::make_shared<std::atomic<int>>(0);
    for (int listing = 0; listing < 25; ++listing)
        for (const fs::path& clip : clips) {
            (void)listed_background_verdict(clip, BackgroundsChanged(&page, [page] { ++*page; }));
            (void)listed_background_verdict(clip, BackgroundsChanged(&dock, [dock] { ++*dock; }));
        }
    wait_for_background_measuring();
    EXPECT_EQ(page->load(), 4);
    EXPECT_EQ(dock->load(), 4);
    EXPECT_EQ(limited_children_started(), before + 4);
}

// Past the bound the verdict used longest ago goes, one at a time: the others are still known.
TEST_F(MediaVerdictsTest, OldVerdictsGoOneByOne) {
    std::vector<fs::path> clips;
    for (int i = 0; i < 4; ++i) {
        clips.push_back(dir / ("clip" + std::to_string(i) + ".webm"));
        write_file(clips.back(), background_of("clip.webm"));
    }
    forget_background_verdicts();
    set_kept_verdicts_bound(3);
    const std::uint64_t before = limited_children_started();
    for (const fs::path& clip : clips) EXPECT_TRUE(background_verdict(clip));
    EXPECT_EQ(limited_children_started(), before + 4);
    EXPECT_EQ(kept_background_verdicts(), 3u);
    for (int i = 1; i < 4; ++i) EXPECT_TRUE(background_verdict(clips[i]));
    EXPECT_EQ(limited_children_started(), before + 4) << "the three used last are kept";
    EXPECT_TRUE(background_verdict(clips[0]));
    EXPECT_EQ(limited_children_started(), before + 5) << "the first went alone";
    EXPECT_TRUE(background_verdict(clips[2]));
    EXPECT_TRUE(background_verdict(clips[3]));
    EXPECT_EQ(limited_children_started(), before + 5);
    EXPECT_TRUE(background_verdict(clips[1]));
    EXPECT_EQ(limited_children_started(), before + 6) << "then the one used longest ago";
    set_kept_verdicts_bound(0);
}

// Bytes that arrive with a theme or a work are measured once per content: the same video again starts
// no child, another video does, a picture never does. A check that got no answer is no verdict.
TEST_F(MediaVerdictsTest, BytesAreMeasuredOncePerContent) {
    forget_background_verdicts();
    const std::string clip = mux_video(Muxer::WebM, "video/x-vp8,width=320,height=240", {{vp8_key_frame(336, 240)}});
    const std::string other = mux_video(Muxer::WebM, "video/x-vp8,width=320,height=240", {{vp8_key_frame(352, 240)}});
    const std::string huge =
        mux_video(Muxer::WebM, "video/x-vp8,width=320,height=240", {{vp8_key_frame(16000, 16000)}});
    const std::uint64_t before = limited_children_started();
    EXPECT_EQ(bytes_media_verdict(clip).value(), MediaFormat::Matroska);
    EXPECT_EQ(bytes_media_verdict(clip).value(), MediaFormat::Matroska);
    EXPECT_EQ(limited_children_started(), before + 1);
    EXPECT_EQ(bytes_media_verdict(background_of("x.png")).value(), MediaFormat::Png);
    EXPECT_EQ(limited_children_started(), before + 1);
    EXPECT_FALSE(bytes_media_verdict(huge));
    EXPECT_FALSE(bytes_media_verdict(huge));
    EXPECT_EQ(limited_children_started(), before + 2) << "a refusal is kept too";

    set_video_probe_limits({.memory_bytes = limits.memory_bytes, .cpu = std::chrono::seconds(600),
                            .wall = std::chrono::milliseconds(1)});
    EXPECT_EQ(bytes_media_verdict(other).error(), kMediaNotCheckedNow);
    EXPECT_EQ(bytes_media_verdict(clip).value(), MediaFormat::Matroska) << "known: no child";
    EXPECT_EQ(limited_children_started(), before + 3);
    set_video_probe_limits(limits);
    EXPECT_EQ(bytes_media_verdict(other).value(), MediaFormat::Matroska);
    EXPECT_EQ(limited_children_started(), before + 4);
}

// A file the launcher measured under its temporary name keeps its verdict once moved into place.
TEST_F(MediaVerdictsTest, AMovedFileKeepsItsVerdict) {
    const fs::path temp = dir / ".temp";
    write_file(temp, background_of("clip.webm"));
    const auto measured = file_identity(temp);
    ASSERT_TRUE(measured);
    const std::uint64_t before = limited_children_started();
    const Status verdict = background_verdict(temp);
    ASSERT_TRUE(verdict);
    fs::rename(temp, dir / "clip.webm");
    keep_moved_verdict(*measured, dir / "clip.webm", verdict);
    EXPECT_TRUE(listed_background_verdict(dir / "clip.webm", [] {}).value());
    EXPECT_EQ(limited_children_started(), before + 1);

    // Not when what stands there now is another file.
    write_file(dir / "other.webm", background_of("clip.webm"));
    keep_moved_verdict(*measured, dir / "other.webm", verdict);
    EXPECT_EQ(listed_background_verdict(dir / "other.webm", [] {}), std::nullopt);
}
