// ensure_java against the world: the Linux runtime archive, its published checksum, layouts, and the
// archives that must not stay behind.
#include "game/java_runtime.h"

#include <functional>

#include "install_checks.h"
#include "net/proxy_url.h"
#include "platform/process.h"
#include "support/file_size_limit.h"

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
    std::size_t archive_requests() const {
        std::size_t n = 0;
        for (const auto& r : world.requests()) n += r.path.find("/binary/") != std::string::npos;
        return n;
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
    write_file(java(), read_file(fake_java_program()));
    fs::permissions(java(), fs::perms::owner_all);
    world.clear_requests();
    auto got = ensure_java(g.t.app, g.game_dir);
    ASSERT_TRUE(got);
    EXPECT_TRUE(g.t.host->events().empty());
    EXPECT_TRUE(world.requests().empty());
}

// A program that cannot run would fail every Play at its very end: the runtime is installed again, once.
TEST_F(JavaTest, AProgramThatCannotRunIsInstalledAgainOnce) {
    const std::string program = read_file(fake_java_program());
    struct Case {
        const char* what;
        std::function<void()> damage;
    };
    const Case cases[] = {
        {"empty", [&] { write_file(java(), ""); }},
        {"cut to its first bytes", [&] { write_file(java(), program.substr(0, 3)); }},
        {"cut to its first 200 bytes", [&] { write_file(java(), program.substr(0, 200)); }},
        {"cut past its headers", [&] { write_file(java(), program.substr(0, 4096)); }},
        {"other bytes", [&] { write_file(java(), std::string(4096, '\0')); }},
        {"no longer executable", [&] { fs::permissions(java(), fs::perms::owner_read | fs::perms::owner_write); }},
        {"a folder", [&] {
             fs::remove(java());
             fs::create_directories(java() / "x");
         }},
        {"a link to nothing", [&] {
             fs::remove(java());
             fs::create_symlink("gone", java());
         }},
    };
    ASSERT_TRUE(ensure_java(g.t.app, g.game_dir));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.damage();
        world.clear_requests();
        auto got = ensure_java(g.t.app, g.game_dir);
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(read_file(java()), program);
        EXPECT_TRUE(is_executable(java()));
        EXPECT_EQ(archive_requests(), 1u);
        EXPECT_FALSE(leftovers());
    }

    // A published runtime whose program is damaged itself: fetched once, then named.
    game.runtime_entries[1].data = "";
    game.publish();
    write_file(java(), "");
    world.clear_requests();
    auto got = ensure_java(g.t.app, g.game_dir);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), java().string() + ": empty file");
    EXPECT_EQ(archive_requests(), 1u);
}

// An archiver may store a link's second name as a hard link naming the link: it becomes a link as
// well, or is skipped with a link that leads out; either way what follows it is unpacked.
TEST_F(JavaTest, HardLinksNamingLinksDoNotStopTheUnpack) {
    game.runtime_entries.push_back({"sub/x.txt", "x"});
    game.runtime_entries.push_back({.name = "l_in", .symlink = "sub"});
    game.runtime_entries.push_back({.name = "h_sym", .hardlink = "l_in"});
    game.runtime_entries.push_back({.name = "l_abs", .symlink = "/etc"});
    game.runtime_entries.push_back({.name = "h_abs", .hardlink = "l_abs"});
    game.runtime_entries.push_back({.name = "l_up", .symlink = "../../../outside"});
    game.runtime_entries.push_back({.name = "h_up", .hardlink = "l_up"});
    game.runtime_entries.push_back({"after.txt", "after"});
    game.publish();
    auto got = ensure_java(g.t.app, g.game_dir);
    ASSERT_TRUE(got) << got.error();
    ASSERT_TRUE(fs::is_symlink(runtime() / "jre21" / "h_sym"));
    EXPECT_EQ(fs::read_symlink(runtime() / "jre21" / "h_sym"), "sub");
    for (const char* skipped : {"l_abs", "h_abs", "l_up", "h_up"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(runtime() / "jre21" / skipped))) << skipped;
    EXPECT_EQ(read_file(runtime() / "jre21" / "after.txt"), "after");
    EXPECT_TRUE(is_executable(java()));
    EXPECT_FALSE(leftovers());
}

// A runtime folder that is a link to a folder of someone else's: the damaged program behind it is
// replaced by a runtime of our own, and nothing over there is touched.
TEST_F(JavaTest, ReplacingADamagedRuntimeLeavesWhatItLinkedToAlone) {
    const fs::path elsewhere = g.t.dir / "their-jdk";
    write_file(elsewhere / "bin" / "java", "#!");
    write_file(elsewhere / "lib" / "theirs", "theirs");
    fs::create_directories(runtime());
    fs::create_directory_symlink(elsewhere, runtime() / "jre21");
    auto got = ensure_java(g.t.app, g.game_dir);
    ASSERT_TRUE(got) << got.error();
    EXPECT_FALSE(fs::is_symlink(runtime() / "jre21"));
    EXPECT_EQ(read_file(java()), read_file(fake_java_program()));
    EXPECT_EQ(read_file(elsewhere / "bin" / "java"), "#!");
    EXPECT_EQ(read_file(elsewhere / "lib" / "theirs"), "theirs");
}

// What stands at the runtime's name and is no folder (a file, a link to nothing) used to fail every
// Play: it is removed like damage, and the runtime installed in its place.
TEST_F(JavaTest, AFileOrALinkToNothingAtTheRuntimesNameGivesWay) {
    const std::pair<const char*, std::function<void(const fs::path&)>> cases[] = {
        {"a file", [](const fs::path& at) { write_file(at, "not a runtime"); }},
        {"a link to nothing", [](const fs::path& at) { fs::create_symlink("gone", at); }},
    };
    for (const auto& [what, put] : cases) {
        SCOPED_TRACE(what);
        fs::remove_all(runtime());
        fs::create_directories(runtime());
        put(runtime() / "jre21");
        auto got = ensure_java(g.t.app, g.game_dir);
        ASSERT_TRUE(got) << got.error();
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(runtime() / "jre21")));
        EXPECT_EQ(read_file(java()), read_file(fake_java_program()));
        EXPECT_FALSE(leftovers());
    }
}

// An archive left in place with its published size but other bytes is damage: it is deleted and
// fetched again in the same Play, not only at the next one.
TEST_F(JavaTest, AnArchiveInPlaceWithOtherBytesIsFetchedAgainAtOnce) {
    write_file(runtime() / "jre21.tar.gz", std::string(game.runtime_archive.bytes.size(), 'x'));
    auto got = ensure_java(g.t.app, g.game_dir);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(read_file(java()), read_file(fake_java_program()));
    EXPECT_EQ(archive_requests(), 1u);
    EXPECT_FALSE(leftovers());
}

// A program the system refuses to start when it is started (here: its interpreter is missing, which
// its file alone does not tell) is damage too: the runtime is installed again once and the start made
// again; one still refused after that is named.
TEST_F(JavaTest, AStartTheSystemRefusesInstallsTheRuntimeAgainOnce) {
    ASSERT_TRUE(ensure_java(g.t.app, g.game_dir));
    const std::string program = read_file(java());
    const fs::path record = g.t.dir / "java-run.jsonl";
    int starts = 0;
    auto start = [&](const fs::path& program_path) {
        return [&, program_path]() -> Status {
            ++starts;
            auto run = run_process({.argv = {program_path.string(), "-version"},
                                    .env = {{"VELMORAN_FAKE_JAVA_RECORD", record.string()}}});
            if (!run) return fail(run.error());
            return {};
        };
    };
    write_file(java(), "#!/nonexistent\n");
    world.clear_requests();
    ASSERT_TRUE(start_with_runtime(g.t.app, g.game_dir, java(), start(java())));
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(archive_requests(), 1u);
    EXPECT_EQ(read_file(java()), program);
    EXPECT_TRUE(fs::exists(record));

    // Starts that still fail, each named.
    const fs::path theirs = g.t.dir / "their-java";
    struct Failing {
        const char* what;
        std::function<void()> setup;
        fs::path program;
        int starts;  // 2: the runtime was installed again between them
        std::size_t archives;
    };
    const Failing failing[] = {
        {"published that way: installed once more, then named",
         [&] {
             game.runtime_entries[1].data = "#!/nonexistent\n";
             game.publish();
             write_file(java(), "#!/nonexistent\n");
         },
         java(), 2, 1},
        {"missing altogether, as the install laid it out: another would do the same",
         [&] { fs::remove(java()); }, java(), 1, 0},
        {"not this runtime's: not the launcher's to replace",
         [&] {
             write_file(theirs, "#!/nonexistent\n");
             fs::permissions(theirs, fs::perms::owner_all);
         },
         theirs, 1, 0},
    };
    for (const auto& f : failing) {
        SCOPED_TRACE(f.what);
        f.setup();
        world.clear_requests();
        starts = 0;
        auto got = start_with_runtime(g.t.app, g.game_dir, f.program, start(f.program));
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), f.program.string() + ": No such file or directory");
        EXPECT_EQ(starts, f.starts);
        EXPECT_EQ(archive_requests(), f.archives);
    }
}

// A full disk while unpacking names the archive and the file it was writing, as a download names
// its file.
TEST_F(JavaTest, AnUnpackThatMeetsAFullDiskNamesTheArchiveAndTheFile) {
    const std::uintmax_t program = fs::file_size(fake_java_program());
    game.runtime_entries.push_back({"lib/large", std::string(program + (4u << 20), 'l')});
    game.publish();
    ASSERT_LT(game.runtime_archive.bytes.size(), program);  // the archive fits, the large file does not
    Result<fs::path> got = fail("not run");
    {
        FileSizeLimit full(program + (64u << 10));
        got = ensure_java(g.t.app, g.game_dir);
    }
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), (runtime() / "jre21.tar.gz").string() + ": " +
                               (runtime() / "jre21-extract" / game.runtime_top / "lib/large").string() +
                               ": File too large");
    EXPECT_FALSE(fs::exists(java()));
    EXPECT_FALSE(leftovers());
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
    // The archive, then the file whose data broke off.
    EXPECT_TRUE(got.error().starts_with((runtime() / "jre21.tar.gz").string() + ": " +
                                        (runtime() / "jre21-extract").string() + "/"))
        << got.error();
    EXPECT_NE(got.error().find(": invalid tar archive: "), std::string::npos) << got.error();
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
