// ensure_java against the world: the Linux runtime archive, its published checksum, layouts, and the
// archives that must not stay behind.
#include "game/java_runtime.h"

#include "install_checks.h"
#include "net/proxy_url.h"

namespace fs = std::filesystem;

namespace {

struct JavaTest : ::testing::Test {
    World world;
    GameFixture game{world};
    GameApp g;

    fs::path runtime() const { return g.game_dir / "runtime"; }
    fs::path java() const { return runtime() / "jre21" / "bin" / "java"; }
    bool leftovers() const {
        return fs::exists(runtime() / "jre21.tar.gz") || fs::exists(runtime() / "jre21-extract");
    }
};

}  // namespace

TEST_F(JavaTest, InstallsTheRuntimeWithItsExecutableProgram) {
    auto got = ensure_java(g.t.app, g.game_dir);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, java());
    EXPECT_EQ(read_file(java()), game.runtime_entries[1].data);
    EXPECT_TRUE(is_executable(java()));
    EXPECT_EQ(fs::file_size(runtime() / "jre21" / "lib" / "modules"), 3000u);
    EXPECT_TRUE(fs::exists(runtime() / "jre21" / "release"));
    EXPECT_FALSE(leftovers());
    EXPECT_EQ(stage_names(*g.t.host), (std::vector<std::string>{"java"}));
    EXPECT_EQ(stage_events(*g.t.host).front(), (StageEvent{"java", 0, 1}));
    EXPECT_EQ(stage_events(*g.t.host).back(), (StageEvent{"java", 1, 1}));

    // Mirror first for both the metadata and the archive, at the Linux x64 addresses.
    std::vector<std::string> paths;
    for (const auto& r : world.requests()) paths.push_back(r.host + r.path + (r.query.empty() ? "" : "?" + r.query));
    EXPECT_EQ(paths, (std::vector<std::string>{
                         "cdn.velmoran.net/proxy/adoptium/v3/assets/latest/21/hotspot?os=linux&architecture=x64&"
                         "image_type=jre&vendor=eclipse",
                         "cdn.velmoran.net/proxy/adoptium/v3/binary/latest/21/ga/linux/x64/jre/hotspot/normal/eclipse",
                     }));

    // The program runs: the fake runtime records its arguments.
    const fs::path record = g.t.dir / "java-run.jsonl";
    EXPECT_EQ(run_program(java(), {"-version"}, {"VELMORAN_FAKE_JAVA_RECORD=" + record.string(),
                                                 "VELMORAN_FAKE_JAVA_EXIT=3"}),
              3);
    EXPECT_EQ(Json::parse(read_file(record))["args"][1], "-version");
}

TEST_F(JavaTest, AnExistingProgramIsTakenAsItIs) {
    write_file(java(), "");
    world.clear_requests();
    auto got = ensure_java(g.t.app, g.game_dir);
    ASSERT_TRUE(got);
    EXPECT_TRUE(g.t.host->events().empty());
    EXPECT_TRUE(world.requests().empty());
}

TEST_F(JavaTest, WithoutOneTopFolderTheWholeArchiveIsTheRuntime) {
    struct Case {
        std::vector<PackEntry> entries;
        std::string expected;  // below jre21
    };
    const std::vector<Case> cases = {
        {game.runtime_entries, "bin/java"},
        {{{"README", "a single file"}}, "README"},
    };
    for (const auto& c : cases) {
        game.runtime_top = "";
        game.runtime_entries = c.entries;
        game.publish();
        fs::remove_all(runtime());
        // Left by an older runtime that lost its program: it must go.
        write_file(runtime() / "jre21" / "stale.txt", "old");
        auto got = ensure_java(g.t.app, g.game_dir);
        ASSERT_TRUE(got) << got.error();
        EXPECT_TRUE(fs::is_regular_file(runtime() / "jre21" / c.expected)) << c.expected;
        EXPECT_FALSE(fs::exists(runtime() / "jre21" / "stale.txt"));
        EXPECT_FALSE(leftovers());
    }
}

TEST_F(JavaTest, AChecksumMismatchDeletesTheArchive) {
    game.published_sha256 = std::string(64, 'a');
    game.publish();
    auto got = ensure_java(g.t.app, g.game_dir);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), kJavaChecksumMismatch);
    EXPECT_FALSE(fs::exists(java()));
    EXPECT_FALSE(leftovers());

    // Once the right archive is published the next attempt installs it.
    game.published_sha256.clear();
    game.publish();
    EXPECT_TRUE(ensure_java(g.t.app, g.game_dir));
}

// The published size goes with the download: a body that does not stop is cut off just past it, not
// at the cap of a file of unknown size.
TEST_F(JavaTest, TheArchiveIsHeldToItsPublishedSizeAsItArrives) {
    auto endless = [](const WorldRequest&) {
        return WorldReply{.stream = [] { return std::optional<std::string>(std::string(64 << 10, 'j')); }};
    };
    for (const std::string& url : {game.runtime_archive.url, proxy_url(game.runtime_archive.url)}) {
        const auto [host, path] = split_url(url);
        world.route(host, "GET", path, endless);
    }
    auto got = ensure_java(g.t.app, g.game_dir);
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().find(": size mismatch: expected " + std::to_string(game.runtime_archive.bytes.size()) +
                               " bytes, got more"),
              std::string::npos)
        << got.error();
    EXPECT_FALSE(fs::exists(java()));
    EXPECT_FALSE(leftovers());
    EXPECT_FALSE(fs::exists(runtime() / "jre21.tar.gz.part"));
}

TEST_F(JavaTest, ACorruptArchiveIsDeletedWithItsPartialFolder) {
    // A gzip stream that breaks off: the checksum is right, the content is not.
    std::string corrupt = game.runtime_archive.bytes.substr(0, game.runtime_archive.bytes.size() / 2);
    game.published_sha256 = sha256_hex(corrupt);
    game.published_size = corrupt.size();
    game.publish();
    game.serve(game.runtime_archive.url, corrupt);

    auto got = ensure_java(g.t.app, g.game_dir);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().starts_with("invalid tar archive: ")) << got.error();
    EXPECT_FALSE(fs::exists(java()));
    EXPECT_FALSE(leftovers());
}

TEST_F(JavaTest, MetadataWithoutAChecksumForThisPlatformFails) {
    game.serve(game.adoptium_release.url, R"([{"binary":{"os":"windows","architecture":"x64","image_type":"jre",
        "package":{"checksum":"00"}}}])");
    auto got = ensure_java(g.t.app, g.game_dir);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), kJavaChecksumMissing);
    // Nothing was fetched that could be run.
    for (const auto& r : world.requests()) EXPECT_EQ(r.path.find("/binary/"), std::string::npos) << r.path;
}
