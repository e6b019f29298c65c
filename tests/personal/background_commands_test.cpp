// "backgrounds_add", "backgrounds_remove" and "background_get_data_url".
#include <gtest/gtest.h>

#include "core/base64.h"
#include "core/game_dir.h"
#include "core/safe_path.h"
#include "core/text.h"
#include "net/file_checks.h"
#include "personal/background_list.h"
#include "personal/media_verdicts.h"
#include "personal/media_check.h"
#include "personal/personal_commands.h"
#include "support/picture_fixtures.h"
#include "support/png_fixture.h"
#include "support/test_app.h"
#include "support/video_fixtures.h"
#include "platform/process_paths.h"

namespace fs = std::filesystem;

namespace {

struct BackgroundCommandsTest : ::testing::Test {
    TestApp t;
    fs::path resources, user;

    void SetUp() override {
        resources = resources_dir(*t.app);
        user = t.data_dir() / "backgrounds";
        if (!is_inside(t.data_dir(), resources)) GTEST_SKIP() << "a resources folder outside the test: " << resources;
        ensure_builtin_assets(*t.app);
    }

    std::vector<std::string> user_files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(user)) names.push_back(e.path().filename().string());
        std::ranges::sort(names);
        return names;
    }
    Json add(DialogChoice choice) {
        t.host->open_answers.push_back(std::move(choice));
        return backgrounds_add(t.app).value();
    }
    Json data_url(const fs::path& path) { return background_get_data_url(t.app, path.string()).value(); }
};

// A file of that length without writing its bytes.
void sparse_file(const fs::path& path, std::uintmax_t size) {
    write_file(path, "");
    fs::resize_file(path, size);
}

}  // namespace

TEST_F(BackgroundCommandsTest, AddCopiesUnderAClockedSafeName) {
    const std::string picture = background_of("x.png");
    write_file(t.dir / "Мой фон (1).PNG", picture);
    const std::uint64_t before = now_ms();
    const Json reply = add(DialogChoice::chosen(t.dir / "Мой фон (1).PNG"));
    const std::uint64_t after = now_ms();

    ASSERT_TRUE(reply.is_object()) << reply.dump();
    const std::string id = reply["id"];
    ASSERT_TRUE(id.starts_with("u:"));
    const std::string name = id.substr(2);
    const auto dash = name.find('-');
    const std::uint64_t clock = std::stoull(name.substr(0, dash));
    EXPECT_GE(clock, before);
    EXPECT_LE(clock, after);
    EXPECT_EQ(name.substr(dash), "-Мой_фон__1_.PNG");
    EXPECT_EQ(dump_compact(reply), R"({"id":"u:)" + name + R"(","name":")" + std::to_string(clock) +
                                       R"( Мой фон  1 ","file":")" + (user / name).string() +
                                       R"(","builtin":false,"category":"Свои","held":false})");
    EXPECT_EQ(read_file(user / name), picture);

    // The dialog offers the one filter of pictures and videos.
    ASSERT_EQ(t.host->open_filters_seen.size(), 1u);
    ASSERT_EQ(t.host->open_filters_seen[0].size(), 1u);
    EXPECT_EQ(t.host->open_filters_seen[0][0].name, "Изображения и видео");
    EXPECT_EQ(t.host->open_filters_seen[0][0].extensions,
              (std::vector<std::string>{"png", "jpg", "jpeg", "webp", "gif", "mp4", "webm"}));
}

// Adds of one name at one moment keep every file: each takes the next free name, and nothing that
// stands there (another file, a link, a folder) is replaced or followed.
TEST_F(BackgroundCommandsTest, AddingTwiceKeepsBoth) {
    const std::uint64_t moment = 1'700'000'000'000;
    const std::string clip = background_of("clip.png"), other = make_png({.width = 32, .height = 32});
    write_file(t.dir / "clip.png", clip);
    const auto add_at_moment = [&](const std::string& bytes) {
        write_file(t.dir / "clip.png", bytes);
        t.host->open_answers.push_back(DialogChoice::chosen(t.dir / "clip.png"));
        return backgrounds_add_at(t.app, moment).value();
    };
    const Json first = add_at_moment(clip);
    const Json second = add_at_moment(other);
    ASSERT_TRUE(first.is_object() && second.is_object());
    EXPECT_EQ(first["id"], "u:1700000000000-clip.png");
    EXPECT_EQ(second["id"], "u:1700000000000-clip-2.png");
    EXPECT_EQ(read_file(user / "1700000000000-clip.png"), clip);
    EXPECT_EQ(read_file(user / "1700000000000-clip-2.png"), other);

    // The next names taken by what the player keeps there.
    write_file(t.dir / "elsewhere.png", "the player's own");
    fs::create_symlink(t.dir / "elsewhere.png", user / "1700000000000-clip-3.png");
    fs::create_directory(user / "1700000000000-clip-4.png");
    const Json third = add_at_moment(clip);
    ASSERT_TRUE(third.is_object());
    EXPECT_EQ(third["id"], "u:1700000000000-clip-5.png");
    EXPECT_EQ(read_file(t.dir / "elsewhere.png"), "the player's own");
    EXPECT_TRUE(fs::is_symlink(user / "1700000000000-clip-3.png"));
    EXPECT_EQ(read_file(user / "1700000000000-clip.png"), clip);
    EXPECT_EQ(read_file(user / "1700000000000-clip-2.png"), other);

    // The command reads the clock itself.
    EXPECT_TRUE(add(DialogChoice::chosen(t.dir / "clip.png")).is_object());
    EXPECT_EQ(user_files().size(), 8u) << "the two built-in pictures, the four copies, the link and the folder";
}

TEST_F(BackgroundCommandsTest, AddRefusesWhatItCannotTake) {
    write_file(t.dir / "notes.txt", "text");
    write_file(t.dir / "picture", "no ending");
    fs::create_directories(t.dir / "folder.png");
    sparse_file(t.dir / "huge.mp4", kBackgroundSizeLimit + 1);
    struct Case {
        const char* what;
        DialogChoice choice;
    };
    const Case cases[] = {
        {"cancelled", DialogChoice::cancelled()},
        {"not a plain path", DialogChoice::not_plain_path()},
        {"missing", DialogChoice::chosen(t.dir / "gone.png")},
        {"a folder", DialogChoice::chosen(t.dir / "folder.png")},
        {"one byte too large", DialogChoice::chosen(t.dir / "huge.mp4")},
        {"no background ending", DialogChoice::chosen(t.dir / "notes.txt")},
        {"no ending at all", DialogChoice::chosen(t.dir / "picture")},
        {"the root", DialogChoice::chosen("/")},
    };
    for (const auto& c : cases) EXPECT_EQ(add(c.choice), Json(nullptr)) << c.what;
    EXPECT_EQ(user_files(), (std::vector<std::string>{"sunrise.png", "sunset.png"}));
}

// Bytes alone do not bound a picture: a few hundred KB of PNG can name 16000 × 16000 pixels. The
// player hears why it is not taken.
TEST_F(BackgroundCommandsTest, AddRefusesAPictureTooLargeForThePageWithAText) {
    write_file(t.dir / "huge.png", make_png({.width = 16000, .height = 16000, .color_type = 0, .bit_depth = 1}));
    write_file(t.dir / "tall.webp", make_webp(100, 9000));
    for (const char* name : {"huge.png", "tall.webp"}) {
        t.host->open_answers.push_back(DialogChoice::chosen(t.dir / name));
        auto reply = backgrounds_add(t.app);
        ASSERT_FALSE(reply) << name;
        EXPECT_TRUE(reply.error().starts_with("Картинка слишком большая: ")) << reply.error();
    }
    EXPECT_EQ(user_files(), (std::vector<std::string>{"sunrise.png", "sunset.png"}));
    write_file(t.dir / "fine.jpg", make_jpeg(8192, 4096));
    EXPECT_TRUE(add(DialogChoice::chosen(t.dir / "fine.jpg")).is_object());
}

// The web view decodes by content: a 1,080-byte BMP named ".png" claims 16000 × 16000 pixels there,
// one VP8 frame of a 420 KB WebM as much. What no check measures, and a video past its bounds, is
// refused with its text and nothing is copied; a measured video is taken.
TEST_F(BackgroundCommandsTest, AddTakesOnlyWhatWasMeasured) {
    const struct {
        const char* name;
        std::string bytes;
        std::string text;  // the start of the refusal's text; empty: taken
    } cases[] = {
        {"bitmap.png", make_bmp_rle(16000, 16000), std::string(kNotMeasuredMedia)},
        {"icon.png", make_ico(256, 256), std::string(kNotMeasuredMedia)},
        {"scan.jpg", make_tiff(16000, 16000), std::string(kNotMeasuredMedia)},
        {"drawing.webp", make_svg(16000, 16000), std::string(kNotMeasuredMedia)},
        {"photo.png", make_avif_head(16000, 16000), std::string(kNotMeasuredMedia)},
        {"frame.webm", mux_video(Muxer::WebM, "video/x-vp8,width=16000,height=16000", {{vp8_key_frame(16000, 16000)}}),
         "Видео слишком большое: 16000×16000"},
        {"claim.webm", mux_video(Muxer::WebM, "video/x-vp8,width=320,height=240", {{vp8_key_frame(16000, 16000)}}),
         "Видео слишком большое: 16000×16000"},
        {"fine.webm", encoded_webm("vp8enc", 1280, 720, 2), ""},
        {"fine.mp4", background_of("fine.mp4"), ""},
        {"moving.png", many_frames_apng(1920, 1080), "Анимация слишком большая: 20000 кадров по 1920×1080"},
        {"loop.png", small_animation_apng(), ""},
    };
    for (const auto& c : cases) {
        write_file(t.dir / c.name, c.bytes);
        t.host->open_answers.push_back(DialogChoice::chosen(t.dir / c.name));
        auto reply = backgrounds_add(t.app);
        if (c.text.empty()) {
            ASSERT_TRUE(reply && reply->is_object()) << c.name;
            EXPECT_EQ(read_file(std::string((*reply)["file"])), c.bytes) << c.name;
            continue;
        }
        ASSERT_FALSE(reply) << c.name;
        EXPECT_TRUE(reply.error().starts_with(c.text)) << c.name << ": " << reply.error();
    }
    EXPECT_EQ(user_files().size(), 5u) << "the two built-in pictures, the two fine videos and the small animation";
}

// The page plays a file as a video by its ending: an added file is kept under the ending of what it
// holds, whatever the name the player picked says. An 8000 × 5000 PNG (inside the picture bounds)
// named "x.webm" went to the video pipeline as a "video" of nearly five times the video bound.
TEST_F(BackgroundCommandsTest, AddNamesTheFileByWhatItHolds) {
    const struct {
        const char* name;
        std::string bytes;
        const char* stored;  // the name after the clock and "-"
    } cases[] = {
        {"x.webm", make_png({.width = 8000, .height = 5000, .color_type = 0, .bit_depth = 1}), "x.png"},
        {"clip.png", background_of("clip.webm"), "clip.webm"},
        {"movie.webm", background_of("movie.mp4"), "movie.mp4"},
        {"anim.GIF", background_of("anim.webp"), "anim.webp"},
        {"photo.png", background_of("photo.jpg"), "photo.jpg"},
        {"photo.JPEG", background_of("photo.jpg"), "photo.JPEG"},
        {"still.mp4", background_of("still.gif"), "still.gif"},
    };
    for (const auto& c : cases) {
        write_file(t.dir / c.name, c.bytes);
        const Json reply = add(DialogChoice::chosen(t.dir / c.name));
        ASSERT_TRUE(reply.is_object()) << c.name;
        const std::string id = reply["id"];
        EXPECT_EQ(id.substr(id.find('-') + 1), c.stored) << c.name;
        EXPECT_EQ(read_file(user / id.substr(2)), c.bytes) << c.name;
        EXPECT_TRUE(data_url(user / id.substr(2)).get<std::string>().starts_with(
            "data:" + std::string(background_media_type(c.stored)) + ";base64,"))
            << c.name;
    }
}

// A file put into the folder by hand under a name that says another format is neither offered nor
// handed to the page.
TEST_F(BackgroundCommandsTest, AFileWhoseNameSaysAnotherFormatIsNotOffered) {
    write_file(user / "picture.webm", background_of("x.png"));
    write_file(user / "video.png", background_of("x.webm"));
    write_file(user / "video.mp4", background_of("x.webm"));
    write_file(user / "photo.jpeg", background_of("x.jpg"));
    const Json list = backgrounds_list(t.app).value();
    std::vector<std::string> listed;
    for (const Json& entry : list) listed.push_back(entry["id"]);
    EXPECT_EQ(listed, (std::vector<std::string>{"u:photo.jpeg", "u:sunrise.png", "u:sunset.png"}));
    for (const char* name : {"picture.webm", "video.png", "video.mp4"}) EXPECT_EQ(data_url(user / name), nullptr) << name;
    EXPECT_TRUE(fs::exists(user / "picture.webm")) << "the player's file stays";
}

TEST_F(BackgroundCommandsTest, AddTakesAFileOfExactlyTheLimit) {
    write_file(t.dir / "big.png", background_of("big.png"));
    fs::resize_file(t.dir / "big.png", kBackgroundSizeLimit);
    const Json reply = add(DialogChoice::chosen(t.dir / "big.png"));
    ASSERT_TRUE(reply.is_object());
    EXPECT_EQ(fs::file_size(std::string(reply["file"])), kBackgroundSizeLimit);
}

TEST(AddedBackgroundName, KeepsLettersMarksAndDigitsOfAnyScript) {
    const std::pair<std::string, std::string> cases[] = {
        {"Мой фон (1).PNG", "7-Мой_фон__1_.PNG"},
        {"图片 2.jpg", "7-图片_2.jpg"},
        {"café-au_lait.v2.webp", "7-café-au_lait.v2.webp"},
        {"٣ΩÆ.gif", "7-٣ΩÆ.gif"},
        // Combining marks stay with their letters: vowel signs, viramas, decomposed accents.
        {"हि.png", "7-हि.png"},
        {"हिन्दी चित्र.webm", "7-हिन्दी_चित्र.webm"},
        {"ภาพวิว.jpg", "7-ภาพวิว.jpg"},
        {"படம்.png", "7-படம்.png"},
        {"cafe\u0301.png", "7-cafe\u0301.png"},
        {"שָׁלוֹם.gif", "7-שָׁלוֹם.gif"},
        {"a+b#c&d.png", "7-a_b_c_d.png"},
        {"\xF0\x9F\x98\x80.png", "7-_.png"},  // one "_" per character, not per byte
        {"bad\xff\xfe.png", "7-bad__.png"},
        {"semi;colon\nline.mp4", "7-semi_colon_line.mp4"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(added_background_name(7, in), out) << in;
}

// A folder entry holds 255 bytes: a longer name loses the end of its stem, never part of a character,
// and keeps its ending.
TEST(AddedBackgroundName, ALongNameShortensItsStemToFit) {
    const std::uint64_t clock = 1734567890123;  // "1734567890123-": 14 bytes
    auto repeat = [](std::string_view unit, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += unit;
        return out;
    };
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        // 121 Cyrillic letters: 242 bytes of stem.
        {repeat("ж", 121) + ".png", "1734567890123-" + repeat("ж", 118) + ".png"},
        {repeat("a", 250) + ".jpeg", "1734567890123-" + repeat("a", 236) + ".jpeg"},
        {repeat("a", 237) + ".jpeg", "1734567890123-" + repeat("a", 236) + ".jpeg"},
        {repeat("a", 236) + ".jpeg", "1734567890123-" + repeat("a", 236) + ".jpeg"},  // 255: as it is
        // Four-byte letters and a decomposed accent: the cut falls before a whole character.
        {"x" + repeat("\U00010348", 70) + ".webm", "1734567890123-x" + repeat("\U00010348", 58) + ".webm"},
        {repeat("e\u0301", 90) + ".gif", "1734567890123-" + repeat("e\u0301", 79) + ".gif"},
    };
    for (const auto& c : cases) {
        const std::string name = added_background_name(clock, c.in);
        EXPECT_EQ(name, c.out) << c.in;
        EXPECT_LE(name.size(), 255u);
        EXPECT_EQ(to_valid_utf8(name), name);
    }
}

TEST_F(BackgroundCommandsTest, AddTakesANameTooLongForAFolderEntry) {
    std::string long_name;
    for (int i = 0; i < 121; ++i) long_name += "ж";
    long_name += ".png";
    write_file(t.dir / long_name, background_of(long_name));
    const Json reply = add(DialogChoice::chosen(t.dir / long_name));
    ASSERT_TRUE(reply.is_object()) << reply.dump();
    const std::string file = reply["file"];
    EXPECT_EQ(read_file(file), background_of(long_name));
    EXPECT_LE(fs::path(file).filename().string().size(), 255u);
    EXPECT_TRUE(file.ends_with(".png"));
}

TEST_F(BackgroundCommandsTest, RemoveDeletesOnlyThePlayersFiles) {
    const std::string picture = background_of("x.png");
    write_file(resources / "backgrounds" / "space.png", picture);
    write_file(user / "mine.png", picture);
    write_file(t.dir / "outside.png", picture);
    fs::create_symlink(t.dir / "outside.png", user / "link.png");

    auto ids = [](const Json& list) {
        std::vector<std::string> out;
        for (const auto& e : list) out.push_back(e["id"]);
        return out;
    };
    const std::vector<std::string> all = {"b:space.png", "u:link.png", "u:mine.png", "u:sunrise.png", "u:sunset.png"};

    EXPECT_EQ(ids(backgrounds_remove(t.app, "u:nothing.png").value()), all);
    EXPECT_EQ(ids(backgrounds_remove(t.app, "b:space.png").value()), all);
    EXPECT_TRUE(fs::exists(resources / "backgrounds" / "space.png"));
    // A link in the folder that leads elsewhere is judged by where it leads.
    EXPECT_EQ(ids(backgrounds_remove(t.app, "u:link.png").value()), all);
    EXPECT_TRUE(fs::exists(t.dir / "outside.png"));
    EXPECT_EQ(ids(backgrounds_remove(t.app, "mine.png").value()), all) << "ids match whole";

    EXPECT_EQ(ids(backgrounds_remove(t.app, "u:mine.png").value()),
              (std::vector<std::string>{"b:space.png", "u:link.png", "u:sunrise.png", "u:sunset.png"}));
    EXPECT_FALSE(fs::exists(user / "mine.png"));

    // A removed built-in picture is put back before the reply is listed.
    write_file(user / "sunset.png", "changed");
    EXPECT_EQ(ids(backgrounds_remove(t.app, "u:sunset.png").value()),
              (std::vector<std::string>{"b:space.png", "u:link.png", "u:sunrise.png", "u:sunset.png"}));
    EXPECT_NE(read_file(user / "sunset.png"), "changed");
}

TEST_F(BackgroundCommandsTest, DataUrlOnlyInsideTheTwoRoots) {
    const std::string webm = background_of("x.webm");
    const std::string jpeg = background_of("photo.jpeg");
    const std::string png = background_of("readme.png");
    write_file(user / "x.WEBM", webm);
    write_file(user / "photo.jpeg", jpeg);
    write_file(resources / "readme.txt", png);
    write_file(resources / "notes.txt", "read me");
    write_file(resources / "mods" / "companion.jar", "PK\3\4 jar");
    fs::create_directories(user / "clip.mp4");
    write_file(t.dir / "outside.png", png);
    fs::create_symlink(t.dir / "outside.png", user / "link.png");
    fs::create_symlink(user / "photo.jpeg", t.dir / "way-in.jpeg");
    sparse_file(user / "huge.png", kBackgroundSizeLimit + 1);

    struct Case {
        fs::path path;
        Json reply;
    };
    const Case cases[] = {
        {user / "x.WEBM", "data:video/webm;base64," + base64_encode(webm)},
        {user / "photo.jpeg", "data:image/jpeg;base64," + base64_encode(jpeg)},
        {user / ".." / "backgrounds" / "photo.jpeg", "data:image/jpeg;base64," + base64_encode(jpeg)},
        {t.dir / "way-in.jpeg", "data:image/jpeg;base64," + base64_encode(jpeg)},  // judged where it leads
        {resources / "readme.txt", "data:image/png;base64," + base64_encode(png)},
        // Only a picture or video measured within bounds is handed out, whatever the root.
        {resources / "notes.txt", nullptr},
        {resources / "mods" / "companion.jar", nullptr},
        {user / ".." / "launcher.json", nullptr},
        {user / ".." / ".." / ".." / "outside.png", nullptr},
        {t.dir / "outside.png", nullptr},
        {user / "link.png", nullptr},
        {user / "clip.mp4", nullptr},
        {user, nullptr},
        {user / "missing.png", nullptr},
        {user / "huge.png", nullptr},
        {"relative.png", nullptr},
    };
    write_file(t.data_dir() / "launcher.json", "{}");
    // A video is handed out once measured: the first ask has it measured beside.
    EXPECT_EQ(data_url(user / "x.WEBM"), nullptr);
    wait_for_background_measuring();
    for (const auto& c : cases) EXPECT_EQ(data_url(c.path), c.reply) << c.path;
}
