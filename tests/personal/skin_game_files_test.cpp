// The skin-mod files in the game folder: the two images and the two settings files, as a new skin
// and a reset leave them, over every state those files can be found in.
#include "personal/skin_game_files.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "core/game_dir.h"
#include "core/json.h"
#include "net/hashing.h"
#include "personal/skin_mod_settings.h"
#include "support/peak_memory.h"
#include "support/picture_fixtures.h"
#include "support/png_fixture.h"
#include "support/test_app.h"
#include "support/unprivileged.h"

namespace fs = std::filesystem;

namespace {

const std::string kPng = make_png({.width = 64, .height = 64});
const std::string kOtherPng = make_png({.width = 64, .height = 32});

struct SkinGameFiles : ::testing::Test {
    TestApp t;
    fs::path game;

    void SetUp() override {
        AppState& state = t.start();
        game = t.dir / "game folder";
        state.store.lock()->settings.gameDir = "  " + game.string() + " ";  // trimmed when used
    }
    fs::path client_file() const { return game / "config" / "quickskin-client.json"; }
    fs::path preferences_file() const { return game / "config" / "skin-preferences.json"; }
    std::optional<std::string> read_if_any(const fs::path& path) const {
        if (!fs::exists(path)) return std::nullopt;
        return read_file(path);
    }
};

std::string client_json(const std::string& model, const std::string& hash) {
    return "{\n  \"activeModelType\": \"" + model + "\",\n  \"activeSkinHash\": \"" + hash + "\"\n}";
}

std::string preferences_json(const std::string& hash, const std::string& model) {
    return "{\n  \"preferences\": {\n    \"" + hash + "\": {\n      \"modelType\": \"" + model + "\"\n    }\n  }\n}";
}

}  // namespace

TEST_F(SkinGameFiles, AFreshGameFolderGetsTheImagesButNoSettingsFiles) {
    apply_skin_to_game(*t.app, kPng, "slim");
    EXPECT_EQ(read_file(game / "quickskin" / "skins" / "velmoran-skin.png"), kPng);
    EXPECT_EQ(read_file(game / "vlskin-skins" / "velmoran-skin.png"), kPng);
    // The mods own "config": without it neither settings file is written.
    EXPECT_FALSE(fs::exists(game / "config"));

    clear_game_skin_hash(*t.app);
    EXPECT_FALSE(fs::exists(game / "config"));
}

TEST_F(SkinGameFiles, ClientSettingsByTheStateTheFileIsIn) {
    struct Case {
        const char* what;
        std::optional<std::string> before;  // nothing: no file
        std::optional<std::string> after_apply;
        std::optional<std::string> after_clear;  // from `before`, without an apply
    };
    const std::string hash = sha1_hex(kPng);
    const Case cases[] = {
        {"missing", std::nullopt, client_json("slim", hash), std::nullopt},
        {"not UTF-8", "{\"activeSkinHash\":\"\xff\"}", client_json("slim", hash), "{\"activeSkinHash\":\"\xff\"}"},
        {"not JSON", "{\"activeSkinHash\":", client_json("slim", hash), "{\"activeSkinHash\":"},
        {"object",
         R"({"zeta":1.5,"activeSkinHash":"old","activeModelType":"default","alpha":{"b":[1,{}],"a":[],"Я":"ё"}})",
         "{\n  \"activeModelType\": \"slim\",\n  \"activeSkinHash\": \"" + hash +
             "\",\n  \"alpha\": {\n    \"a\": [],\n    \"b\": [\n      1,\n      {}\n    ],\n    \"Я\": \"ё\"\n  },"
             "\n  \"zeta\": 1.5\n}",
         "{\n  \"activeModelType\": \"default\",\n  \"activeSkinHash\": \"\",\n  \"alpha\": {\n    \"a\": [],\n"
         "    \"b\": [\n      1,\n      {}\n    ],\n    \"Я\": \"ё\"\n  },\n  \"zeta\": 1.5\n}"},
        {"object without the members", "{}", client_json("slim", hash), "{\n  \"activeSkinHash\": \"\"\n}"},
        {"array", "[1,2]", "[\n  1,\n  2\n]", "[\n  1,\n  2\n]"},
        {"text", "\"off\"", "\"off\"", "\"off\""},
    };
    for (const auto& c : cases) {
        for (const bool apply : {true, false}) {
            fs::remove_all(game);
            fs::create_directories(game / "config");
            if (c.before) write_file(client_file(), *c.before);
            if (apply) {
                apply_skin_to_game(*t.app, kPng, "slim");
                EXPECT_EQ(read_if_any(client_file()), c.after_apply) << c.what;
            } else {
                clear_game_skin_hash(*t.app);
                EXPECT_EQ(read_if_any(client_file()), c.after_clear) << c.what;
            }
        }
    }
}

// A mod or the player can leave a file that parses only with unbounded nesting; dumping it again
// used to take seconds and write hundreds of megabytes of indentation.
TEST_F(SkinGameFiles, ADeeplyNestedFileIsKeptAsideAndWrittenFresh) {
    const std::string hash = sha1_hex(kPng);
    const std::string deep = std::string(20000, '[') + std::string(20000, ']');
    const std::string deep_member = "{\"activeSkinHash\":\"old\",\"x\":" + deep + "}";
    // At the limit a file is still the mod's own and keeps its members.
    const std::string at_limit = std::string(127, '[') + "{}" + std::string(127, ']');
    for (const std::string& before : {deep, deep_member}) {
        fs::remove_all(game);
        fs::create_directories(game / "config");
        write_file(client_file(), before);
        write_file(preferences_file(), before);
        apply_skin_to_game(*t.app, kPng, "slim");
        EXPECT_EQ(read_if_any(client_file()), client_json("slim", hash));
        EXPECT_EQ(read_if_any(preferences_file()), preferences_json(hash, "slim"));
        EXPECT_EQ(read_if_any(game / "config" / "quickskin-client.json.bak"), before);
        EXPECT_EQ(read_if_any(game / "config" / "skin-preferences.json.bak"), before);

        // A reset leaves a file it cannot read as it is.
        write_file(client_file(), before);
        clear_game_skin_hash(*t.app);
        EXPECT_EQ(read_if_any(client_file()), before);
    }
    fs::remove_all(game);
    fs::create_directories(game / "config");
    write_file(client_file(), at_limit);
    apply_skin_to_game(*t.app, kPng, "slim");
    EXPECT_FALSE(fs::exists(game / "config" / "quickskin-client.json.bak"));
    EXPECT_EQ(nlohmann::json::parse(read_file(client_file())), nlohmann::json::parse(at_limit));
}

// A small file that nests many values just under the depth limit is up to 254 times larger written
// back in the indented form, and a large one is no settings file: both are kept aside and written
// fresh, never serialised. A file that fits is the mod's own and keeps its members.
TEST_F(SkinGameFiles, ASettingsFileStaysSettingsSized) {
    const std::string hash = sha1_hex(kPng);
    auto nested = [](std::size_t values) {
        std::string text(127, '[');
        for (std::size_t i = 0; i < values; ++i) text += "0,";
        return text + "0" + std::string(127, ']');
    };
    std::string members = "{";
    for (int i = 0; i < 10000; ++i) members += "\"member" + std::to_string(i) + "\":\"value\",";
    members += "\"last\":1}";
    struct Case {
        const char* name;
        std::string text;
        bool kept_aside;
    };
    const Case cases[] = {
        {"nested around 1 MiB of values", nested((kModSettingsMaxBytes - 600) / 2), true},
        {"nested around 16 KiB of values", nested(8192), true},
        {"4 MiB of plain members", "{\"x\":\"" + std::string(4u << 20, 'a') + "\"}", true},
        {"just over the size limit", "{\"x\":\"" + std::string(kModSettingsMaxBytes, 'a') + "\"}", true},
        {"nested around a few values", nested(10), false},
        {"many members", members, false},
    };
    for (const auto& c : cases) {
        fs::remove_all(game);
        fs::create_directories(game / "config");
        write_file(client_file(), c.text);
        write_file(preferences_file(), c.text);
        reset_peak_memory();
        const std::uint64_t before = resident_memory_bytes();
        apply_skin_to_game(*t.app, kPng, "slim");
        // The file and its value are in memory; its indented form (135 MB for the first) never is.
        EXPECT_LT(peak_memory_bytes(), before + kSanitizedMemoryFactor * (64u << 20)) << c.name;
        EXPECT_LE(fs::file_size(client_file()), kModSettingsMaxBytes) << c.name;
        if (c.kept_aside) {
            EXPECT_EQ(read_if_any(client_file()), client_json("slim", hash)) << c.name;
            EXPECT_EQ(read_if_any(preferences_file()), preferences_json(hash, "slim")) << c.name;
            EXPECT_EQ(read_if_any(game / "config" / "quickskin-client.json.bak"), c.text) << c.name;
            EXPECT_EQ(read_if_any(game / "config" / "skin-preferences.json.bak"), c.text) << c.name;
        } else {
            EXPECT_FALSE(fs::exists(game / "config" / "quickskin-client.json.bak")) << c.name;
            auto expected = nlohmann::json::parse(c.text);
            if (expected.is_object()) {
                expected["activeSkinHash"] = hash;
                expected["activeModelType"] = "slim";
            }
            EXPECT_EQ(nlohmann::json::parse(read_file(client_file())), expected) << c.name;
        }
    }
}

// A pipe where a settings file should be is not waited on: a new skin writes the file in its place,
// a reset leaves it.
TEST_F(SkinGameFiles, APipeAtASettingsFileIsNotWaitedOn) {
    const std::string hash = sha1_hex(kPng);
    fs::create_directories(game / "config");
    ASSERT_EQ(::mkfifo(client_file().c_str(), 0600), 0);
    clear_game_skin_hash(*t.app);
    EXPECT_TRUE(fs::is_fifo(client_file()));
    ASSERT_EQ(::mkfifo(preferences_file().c_str(), 0600), 0);
    apply_skin_to_game(*t.app, kPng, "slim");
    EXPECT_EQ(read_if_any(client_file()), client_json("slim", hash));
    EXPECT_EQ(read_if_any(preferences_file()), preferences_json(hash, "slim"));
}

// What stands at a settings file's name and is no file gives way to the settings, as at every record's
// name: an empty folder there used to keep them from being written at every skin change. A folder with
// something in it stays.
TEST_F(SkinGameFiles, AnEmptyFolderAtASettingsFileGivesWay) {
    const std::string hash = sha1_hex(kPng);
    fs::create_directories(client_file());
    fs::create_directories(preferences_file());
    write_file(preferences_file() / "kept", "x");
    apply_skin_to_game(*t.app, kPng, "slim");
    EXPECT_EQ(read_if_any(client_file()), client_json("slim", hash));
    EXPECT_EQ(read_file(preferences_file() / "kept"), "x");
}

TEST_F(SkinGameFiles, PreferencesGetAnEntryOnlyWhereThereIsAPreferencesObject) {
    struct Case {
        const char* what;
        std::optional<std::string> before;
        std::optional<std::string> after;
    };
    const std::string hash = sha1_hex(kPng);
    const Case cases[] = {
        {"missing", std::nullopt, preferences_json(hash, "default")},
        {"not JSON", "{\"preferences\":{", preferences_json(hash, "default")},
        {"not UTF-8", "\xfe{}", preferences_json(hash, "default")},
        {"empty object", "{ }", "{ }"},
        {"preferences not an object", R"({"preferences":[]})", R"({"preferences":[]})"},
        {"array", "[]", "[]"},
        {"object with entries",
         R"({"version":2,"preferences":{"zz":{"modelType":"slim","seen":true},"aa":{"modelType":"slim"}}})",
         "{\n  \"preferences\": {\n    \"" + hash + "\": {\n      \"modelType\": \"default\"\n    },\n"
         "    \"aa\": {\n      \"modelType\": \"slim\"\n    },\n    \"zz\": {\n      \"modelType\": \"slim\",\n"
         "      \"seen\": true\n    }\n  },\n  \"version\": 2\n}"},
    };
    for (const auto& c : cases) {
        fs::remove_all(game);
        fs::create_directories(game / "config");
        if (c.before) write_file(preferences_file(), *c.before);
        apply_skin_to_game(*t.app, kPng, "default");
        EXPECT_EQ(read_if_any(preferences_file()), c.after) << c.what;
    }
}

TEST_F(SkinGameFiles, EachSkinKeepsItsOwnPreferenceAndTheLastOneIsActive) {
    fs::create_directories(game / "config");
    const std::string& other = kOtherPng;
    apply_skin_to_game(*t.app, kPng, "slim");
    apply_skin_to_game(*t.app, other, "default");
    apply_skin_to_game(*t.app, other, "slim");  // the same image again: its entry is replaced

    EXPECT_EQ(read_file(client_file()), client_json("slim", sha1_hex(other)));
    auto entry = [](const std::string& hash) { return "    \"" + hash + "\": {\n      \"modelType\": \"slim\"\n    }"; };
    std::string first = sha1_hex(kPng), second = sha1_hex(other);
    if (second < first) std::swap(first, second);
    EXPECT_EQ(read_file(preferences_file()),
              "{\n  \"preferences\": {\n" + entry(first) + ",\n" + entry(second) + "\n  }\n}");
    EXPECT_EQ(read_file(game / "quickskin" / "skins" / "velmoran-skin.png"), other);
}

// The reader takes a file whose value leaves room for one skin change; a file written right up to that
// room would be refused and kept aside at the next change, the mod's own members with it. A change
// whose written file the reader would refuse leaves the file as it was.
TEST_F(SkinGameFiles, APreferencesFileTheReaderWouldRefuseIsNotWritten) {
    fs::create_directories(game / "config");
    const std::string frame_start = "{\n  \"mine\": \"", frame_end = "\",\n  \"preferences\": {}\n}";
    const std::string full = frame_start +
                             std::string(kModSettingsFileLimit.max_bytes - 10 - frame_start.size() - frame_end.size(), 'm') +
                             frame_end;
    ASSERT_TRUE(read_mod_settings_text(full)) << "the reader takes it";
    write_file(preferences_file(), full);
    apply_skin_to_game(*t.app, kPng, "slim");
    apply_skin_to_game(*t.app, kOtherPng, "default");
    EXPECT_TRUE(read_file(preferences_file()) == full);
    EXPECT_FALSE(fs::exists(preferences_file().string() + ".bak"));
    EXPECT_EQ(read_file(client_file()), client_json("default", sha1_hex(kOtherPng)));
}

TEST_F(SkinGameFiles, AResetClearsOnlyTheActiveHash) {
    fs::create_directories(game / "config");
    apply_skin_to_game(*t.app, kPng, "slim");
    const std::string preferences = read_file(preferences_file());

    clear_game_skin_hash(*t.app);
    EXPECT_EQ(read_file(client_file()), client_json("slim", ""));
    EXPECT_EQ(read_file(preferences_file()), preferences);
    EXPECT_EQ(read_file(game / "quickskin" / "skins" / "velmoran-skin.png"), kPng);
    EXPECT_EQ(read_file(game / "vlskin-skins" / "velmoran-skin.png"), kPng);
}

// The skin mods are handed a skin or nothing, whatever road brought the bytes: the game keeps the
// skin it had.
TEST_F(SkinGameFiles, BytesThatAreNoSkinWriteNothing) {
    fs::create_directories(game / "config");
    apply_skin_to_game(*t.app, kPng, "slim");
    const std::string client = read_file(client_file()), preferences = read_file(preferences_file());
    const std::string no_skins[] = {"", make_bmp_rle(16000, 16000), make_svg(64, 64), make_png({.width = 96, .height = 96}),
                                    many_frames_apng(1024, 1024)};
    for (const std::string& bytes : no_skins) {
        apply_skin_to_game(*t.app, bytes, "default");
        EXPECT_EQ(read_file(game / "quickskin" / "skins" / "velmoran-skin.png"), kPng) << bytes.size();
        EXPECT_EQ(read_file(game / "vlskin-skins" / "velmoran-skin.png"), kPng) << bytes.size();
        EXPECT_EQ(read_file(client_file()), client) << bytes.size();
        EXPECT_EQ(read_file(preferences_file()), preferences) << bytes.size();
    }
}

TEST_F(SkinGameFiles, NothingIsWrittenWhenTheFirstImageFolderCannotBeMade) {
    fs::create_directories(game / "config");
    write_file(game / "quickskin", "a file where the folder should be");
    apply_skin_to_game(*t.app, kPng, "slim");
    EXPECT_FALSE(fs::exists(game / "vlskin-skins"));
    EXPECT_FALSE(fs::exists(client_file()));
    EXPECT_FALSE(fs::exists(preferences_file()));
}

TEST_F(SkinGameFiles, LaterStepsGoOnWhenAnImageCannotBeWritten) {
    fs::create_directories(game / "config");
    fs::create_directories(game / "vlskin-skins" / "velmoran-skin.png");  // a folder in the image's place
    apply_skin_to_game(*t.app, kPng, "slim");
    EXPECT_EQ(read_file(game / "quickskin" / "skins" / "velmoran-skin.png"), kPng);
    EXPECT_EQ(read_file(client_file()), client_json("slim", sha1_hex(kPng)));
    EXPECT_EQ(read_file(preferences_file()), preferences_json(sha1_hex(kPng), "slim"));
}

TEST_F(SkinGameFiles, ABrokenSettingsFileIsKeptBeforeItIsRewritten) {
    const std::string hash = sha1_hex(kPng);
    for (const fs::path& file : {client_file(), preferences_file()}) {
        fs::remove_all(game);
        write_file(file, "{\"mine\": 1, oops");
        apply_skin_to_game(*t.app, kPng, "slim");
        const fs::path bak = file.string() + ".bak";
        EXPECT_EQ(read_if_any(bak), "{\"mine\": 1, oops") << file;

        // A second broken file is kept too, beside the first copy, which stays as it was.
        write_file(file, "second \xff");
        apply_skin_to_game(*t.app, kPng, "default");
        EXPECT_EQ(read_if_any(bak), "{\"mine\": 1, oops") << file;
        std::vector<std::string> kept;
        for (const auto& e : fs::directory_iterator(file.parent_path()))
            if (e.path().filename().string().starts_with(file.filename().string() + ".bak-"))
                kept.push_back(read_file(e.path()));
        EXPECT_EQ(kept, std::vector<std::string>{"second \xff"}) << file;
    }
    EXPECT_EQ(read_if_any(client_file()), client_json("default", hash));
    EXPECT_EQ(read_if_any(preferences_file()), preferences_json(hash, "default"));
    // A good file is rewritten in place; nothing more is kept.
    apply_skin_to_game(*t.app, kPng, "slim");
    std::size_t copies = 0;
    for (const auto& e : fs::directory_iterator(game / "config")) copies += e.path().filename().string().find(".bak") != std::string::npos;
    EXPECT_EQ(copies, 2u);
}

TEST(SkinGameFilesOwner, ADefaultGameFolderOfAnotherUserGetsNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user is made with chown, as root";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    TestApp t;
    t.start();
    const fs::path game = default_game_dir(*t.app);
    fs::create_directories(game / "config");
    ASSERT_EQ(::chown(game.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    apply_skin_to_game(*t.app, kPng, "slim");
    clear_game_skin_hash(*t.app);
    EXPECT_EQ(std::vector<fs::path>(fs::recursive_directory_iterator(game), {}), std::vector<fs::path>{game / "config"});

    // The player's own folder in the same place gets the skin.
    ASSERT_EQ(::chown(game.c_str(), 0, 0), 0);
    apply_skin_to_game(*t.app, kPng, "slim");
    EXPECT_EQ(read_file(game / "vlskin-skins" / "velmoran-skin.png"), kPng);
}

TEST_F(SkinGameFiles, LinksAtTheSkinFoldersGiveWayToRealFolders) {
    const fs::path elsewhere = t.dir / "elsewhere";
    write_file(elsewhere / "velmoran-skin.png", "theirs");
    write_file(elsewhere / "quickskin-client.json", R"({"activeSkinHash":"theirs"})");
    for (const char* folder : {"quickskin", "vlskin-skins", "config"}) {
        fs::create_directories(game);
        fs::create_directory_symlink(elsewhere, game / folder);
    }
    apply_skin_to_game(*t.app, kPng, "slim");
    for (const char* folder : {"quickskin", "vlskin-skins", "config"}) EXPECT_FALSE(fs::is_symlink(game / folder)) << folder;
    EXPECT_EQ(read_file(game / "quickskin" / "skins" / "velmoran-skin.png"), kPng);
    EXPECT_EQ(read_file(game / "vlskin-skins" / "velmoran-skin.png"), kPng);
    EXPECT_EQ(read_file(elsewhere / "velmoran-skin.png"), "theirs");
    EXPECT_EQ(read_file(elsewhere / "quickskin-client.json"), R"({"activeSkinHash":"theirs"})");
}

// The images are files the game, under the player's user, can read after every skin change: one the
// player left at mode 000 or 0444 keeps its other bits with the owner's read and write added, where it
// used to stay unreadable. What stands at an image's name and is no file (an empty folder, a link to
// nothing, a pipe) gives way, as at a record's name; a folder with something in it stays.
TEST(SkinGameFilesAsPlayer, TheImagesAreFilesTheGameCanRead) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> put;
        mode_t mode;
    };
    auto file_of_mode = [](mode_t mode) {
        return [mode](const fs::path& p) {
            write_file(p, "old");
            ASSERT_EQ(::chmod(p.c_str(), mode), 0);
        };
    };
    const Case cases[] = {
        {"mode 000", file_of_mode(0000), 0600},
        {"mode 0444", file_of_mode(0444), 0644},
        {"mode 0640", file_of_mode(0640), 0640},
        {"an empty folder", [](const fs::path& p) { fs::create_directory(p); }, 0644},
        {"a link to nothing", [](const fs::path& p) { fs::create_symlink("gone", p); }, 0644},
        {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, 0644},
    };
    as_unprivileged_user([&] {
        const mode_t mask = ::umask(022);
        TestApp t;
        AppState& state = t.start();
        const fs::path game = t.dir / "game";
        state.store.lock()->settings.gameDir = game.string();
        const fs::path images[] = {game / "quickskin" / "skins" / "velmoran-skin.png",
                                   game / "vlskin-skins" / "velmoran-skin.png"};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            fs::remove_all(game);
            for (const auto& image : images) {
                fs::create_directories(image.parent_path());
                c.put(image);
            }
            apply_skin_to_game(*t.app, kPng, "slim");
            for (const auto& image : images) {
                struct stat st {};
                ASSERT_EQ(::lstat(image.c_str(), &st), 0) << image;
                EXPECT_TRUE(S_ISREG(st.st_mode)) << image;
                EXPECT_EQ(st.st_mode & 07777, c.mode) << image;
                EXPECT_EQ(read_file(image), kPng) << image;
            }
        }

        fs::remove_all(game);
        write_file(images[0] / "kept", "x");
        apply_skin_to_game(*t.app, kPng, "slim");
        EXPECT_EQ(read_file(images[0] / "kept"), "x");
        EXPECT_EQ(read_file(images[1]), kPng);
        ::umask(mask);
    });
}
