#include "game/mod_sync.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "core/constants.h"
#include "game/integrity_db.h"
#include "game/neoforge_install.h"
#include "net/hashing.h"
#include "support/archive_tools.h"
#include "support/test_app.h"
#include "support/unprivileged.h"
#include "world/modpack_fixture.h"

namespace fs = std::filesystem;

namespace {

const std::string kKey = "the integrity key these tests sign with, 45 b";

struct ModSyncWorld : ::testing::Test {
    World world;
    ModPackFixture pack{world};
    TestApp t;
    fs::path game = t.dir / "game";
    fs::path mods = game / "mods";
    fs::path resources = t.dir / "resources";

    void SetUp() override {
        t.start();
        fs::create_directories(resources);
    }

    Status sync() { return ensure_mods_with(t.app, game, {resources, kKey}); }

    IntegrityHashes record() const { return read_trusted_integrity(mods / ".integrity.json", kKey); }

    std::vector<Json> progress(const std::string& stage) const {
        std::vector<Json> out;
        for (const auto& e : t.host->events_named("game:progress")) {
            Json payload = Json::parse(e.payload);
            if (payload["stage"] == stage) out.push_back(payload);
        }
        return out;
    }

    std::vector<WorldRequest> mod_requests(const std::string& method) const {
        std::vector<WorldRequest> out;
        for (auto& r : pack.requests("/modpack/mods/"))
            if (r.method == method) out.push_back(std::move(r));
        return out;
    }

    // Names in the mods folder, the record file left out.
    std::set<std::string> listing() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(mods))
            if (e.path().filename() != ".integrity.json") out.insert(e.path().filename().string());
        return out;
    }
};

}  // namespace

TEST_F(ModSyncWorld, FirstSyncFetchesAndRecordsTheSecondFetchesNothing) {
    const std::string odd = "My Mod [1.0] (x).jar";
    pack.publish({{"a.jar", "alpha bytes"}, {odd, "odd mod bytes", false, true}, {"c.jar", "charlie", false, false}});
    pack.serve_mod("c.jar", "charlie", HeadLength::none());
    write_file(resources / "vlcore-1.0.0.jar", "companion core");

    ASSERT_TRUE(sync());
    EXPECT_EQ(read_file(mods / "a.jar"), "alpha bytes");
    EXPECT_EQ(read_file(mods / odd), "odd mod bytes");
    EXPECT_EQ(read_file(mods / "c.jar"), "charlie");
    EXPECT_EQ(read_file(mods / "vlcore-1.0.0.jar"), "companion core");
    EXPECT_EQ(record(), (IntegrityHashes{{"a.jar", sha256_hex("alpha bytes")},
                                         {odd, sha256_hex("odd mod bytes")},
                                         {"c.jar", sha256_hex("charlie")},
                                         {"vlcore-1.0.0.jar", sha256_hex("companion core")}}));

    // One "?t=" for the list and every file; sizes the list lacks come from a plain HEAD.
    auto list = pack.requests("/modpack/mods.json");
    ASSERT_EQ(list.size(), 1u);
    ASSERT_TRUE(list[0].query.starts_with("t="));
    auto gets = mod_requests("GET");
    ASSERT_EQ(gets.size(), 3u);
    for (const auto& r : gets) {
        EXPECT_EQ(r.query, list[0].query) << r.path;
        EXPECT_TRUE(r.header("User-Agent")) << r.path;
    }
    auto heads = mod_requests("HEAD");
    ASSERT_EQ(heads.size(), 2u);
    std::set<std::string> head_paths;
    for (const auto& r : heads) {
        EXPECT_FALSE(r.header("User-Agent")) << r.path;
        EXPECT_EQ(r.query, list[0].query);
        head_paths.insert(r.path);
    }
    EXPECT_EQ(head_paths, (std::set<std::string>{"/modpack/mods/My%20Mod%20%5B1.0%5D%20%28x%29.jar", "/modpack/mods/c.jar"}));
    // The total counts the listed size and the probed one; the file without any size adds nothing.
    auto events = progress("mods");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), Json::parse(R"({"stage":"mods","file":null,"done":0,"total":24,"speed":0})"));

    world.clear_requests();
    const std::string first_record = read_file(mods / ".integrity.json");
    ASSERT_TRUE(sync());
    EXPECT_TRUE(mod_requests("GET").empty());
    EXPECT_TRUE(mod_requests("HEAD").empty());
    EXPECT_EQ(read_file(mods / ".integrity.json"), first_record);
}

TEST_F(ModSyncWorld, AChangedListAddsReplacesAndDeletesExactlyWhatItShould) {
    pack.publish({{"a.jar", "a version 1"}, {"b.jar", "b bytes"}, {"keep.jar", "kept"}});
    ASSERT_TRUE(sync());

    pack.remove_mod("b.jar");
    pack.publish({{"a.jar", "a version 2"}, {"d.jar", "d bytes"}, {"keep.jar", "kept"}});
    fs::create_directories(mods / "sub" / "deeper");
    write_file(mods / "sub" / "deeper" / "x.jar", "inside");
    write_file(mods / "readme.txt", "hello");
    write_file(mods / "x.jar.part", "half");  // left by a download that was cut off
    write_file(mods / "KEEP.JAR", "other case");
    // A link to a folder outside: removing it must not reach through it.
    fs::create_directories(t.dir / "outside");
    write_file(t.dir / "outside" / "precious.txt", "mine");
    fs::create_directory_symlink(t.dir / "outside", mods / "link");
    world.clear_requests();

    ASSERT_TRUE(sync());
    EXPECT_EQ(listing(), (std::set<std::string>{"a.jar", "d.jar", "keep.jar"}));
    EXPECT_EQ(read_file(mods / "a.jar"), "a version 2");
    EXPECT_EQ(read_file(t.dir / "outside" / "precious.txt"), "mine");
    std::set<std::string> fetched;
    for (const auto& r : mod_requests("GET")) fetched.insert(r.path);
    EXPECT_EQ(fetched, (std::set<std::string>{"/modpack/mods/a.jar", "/modpack/mods/d.jar"}));
    EXPECT_EQ(record(), (IntegrityHashes{{"a.jar", sha256_hex("a version 2")},
                                         {"d.jar", sha256_hex("d bytes")},
                                         {"keep.jar", sha256_hex("kept")}}));
}

TEST_F(ModSyncWorld, AFileChangedBehindTheLaunchersBackIsFetchedAgain) {
    // No list hash and no size: only the record can tell.
    pack.publish({{"c.jar", "original", false, false}});
    ASSERT_TRUE(sync());
    write_file(mods / "c.jar", "tampered");
    world.clear_requests();
    ASSERT_TRUE(sync());
    EXPECT_EQ(read_file(mods / "c.jar"), "original");
    EXPECT_EQ(mod_requests("GET").size(), 1u);

    // With a list hash the file is replaced even when the record was lost.
    pack.publish({{"c.jar", "original", false, true}});
    fs::remove(mods / ".integrity.json");
    write_file(mods / "c.jar", "tampered");
    ASSERT_TRUE(sync());
    EXPECT_EQ(read_file(mods / "c.jar"), "original");
}

TEST_F(ModSyncWorld, ARecordThatDoesNotVerifyIsNotTrusted) {
    pack.publish({{"c.jar", "original", false, false}});
    ASSERT_TRUE(sync());
    // A forged record (signed with another key) for a swapped file: ignored, so the file on disk is
    // simply recorded anew; nothing is deleted for it.
    write_file(mods / "c.jar", "swapped");
    IntegrityHashes forged{{"c.jar", sha256_hex("swapped")}};
    write_file(mods / ".integrity.json",
               integrity_file_text({forged, sign_integrity("another key", integrity_signed_text(forged))}));
    world.clear_requests();
    ASSERT_TRUE(sync());
    EXPECT_EQ(read_file(mods / "c.jar"), "swapped");
    EXPECT_TRUE(mod_requests("GET").empty());
    EXPECT_EQ(record(), forged);
}

TEST_F(ModSyncWorld, WithoutAListOnlyTheCompanionsAreTouched) {
    pack.publish({{"a.jar", "alpha"}, {"b.jar", "bravo"}});
    write_file(resources / "vlcore-1.0.0.jar", "core v1");
    ASSERT_TRUE(sync());

    write_file(resources / "vlcore-1.0.0.jar", "core v2");
    fs::create_directories(mods / "folder");
    write_file(mods / "readme.txt", "notes");
    // A 2 MB list whose "overrides" nests without end used to end the launcher with SIGSEGV.
    const std::string deep = std::string(1 << 20, '[') + std::string(1 << 20, ']');
    for (auto [status, body] : {std::pair{500, std::string("")}, {200, std::string("not json")},
                                {200, std::string(R"({"files":"a.jar"})")},
                                {200, R"({"files":["a.jar"],"overrides":)" + deep + "}"}}) {
        SCOPED_TRACE(body.substr(0, 40));
        pack.list_reply(status, body);
        world.clear_requests();
        ASSERT_TRUE(sync());
        EXPECT_EQ(listing(), (std::set<std::string>{"a.jar", "b.jar", "folder", "readme.txt", "vlcore-1.0.0.jar"}));
        EXPECT_EQ(read_file(mods / "vlcore-1.0.0.jar"), "core v2");
        EXPECT_TRUE(mod_requests("GET").empty());
        EXPECT_EQ(record(), (IntegrityHashes{{"a.jar", sha256_hex("alpha")},
                                             {"b.jar", sha256_hex("bravo")},
                                             {"vlcore-1.0.0.jar", sha256_hex("core v2")}}));
    }
}

TEST_F(ModSyncWorld, NothingExpectedLeavesTheFolderAsItIs) {
    pack.list_reply(503, "");
    fs::create_directories(mods);
    write_file(mods / "own.jar", "mine");
    write_file(mods / ".integrity.json", "whatever was here");
    ASSERT_TRUE(sync());
    EXPECT_EQ(read_file(mods / "own.jar"), "mine");
    EXPECT_EQ(read_file(mods / ".integrity.json"), "whatever was here");

    // A valid empty list also expects nothing: the same early return.
    pack.publish_array({});
    ASSERT_TRUE(sync());
    EXPECT_EQ(read_file(mods / "own.jar"), "mine");
}

TEST_F(ModSyncWorld, Companions) {
    // Named by the list: downloaded like any mod, never copied.
    write_file(resources / "vlskin-1.0.0.jar", "carried skin");
    write_file(resources / "vlfix-1.0.0.jar", "carried fix");
    pack.publish({{"vlskin-1.0.0.jar", "published skin"}});
    // Not carried but already in the mods folder: kept as it is.
    fs::create_directories(mods);
    write_file(mods / "vlcore-1.0.0.jar", "core left in place");
    ASSERT_TRUE(sync());
    EXPECT_EQ(read_file(mods / "vlskin-1.0.0.jar"), "published skin");
    EXPECT_EQ(read_file(mods / "vlfix-1.0.0.jar"), "carried fix");
    EXPECT_EQ(read_file(mods / "vlcore-1.0.0.jar"), "core left in place");
    EXPECT_EQ(listing(), (std::set<std::string>{"vlskin-1.0.0.jar", "vlfix-1.0.0.jar", "vlcore-1.0.0.jar"}));

    // A carried companion is copied at every sync, over whatever the folder holds.
    write_file(mods / "vlfix-1.0.0.jar", "edited by hand");
    ASSERT_TRUE(sync());
    EXPECT_EQ(read_file(mods / "vlfix-1.0.0.jar"), "carried fix");
    EXPECT_EQ(record().at("vlfix-1.0.0.jar"), sha256_hex("carried fix"));

    // A launcher update that carries a new companion: the copy stands, the server is not asked for it.
    write_file(resources / "vlfix-1.0.0.jar", "carried fix, version 2");
    world.clear_requests();
    ASSERT_TRUE(sync());
    EXPECT_EQ(read_file(mods / "vlfix-1.0.0.jar"), "carried fix, version 2");
    EXPECT_EQ(record().at("vlfix-1.0.0.jar"), sha256_hex("carried fix, version 2"));
    EXPECT_TRUE(mod_requests("GET").empty());

    // A link at the companion's name is replaced; the file it names, outside the game, stays.
    write_file(t.dir / "outside" / "precious.txt", "not the launcher's");
    fs::remove(mods / "vlfix-1.0.0.jar");
    fs::create_symlink(t.dir / "outside" / "precious.txt", mods / "vlfix-1.0.0.jar");
    ASSERT_TRUE(sync());
    EXPECT_EQ(read_file(t.dir / "outside" / "precious.txt"), "not the launcher's");
    EXPECT_FALSE(fs::is_symlink(mods / "vlfix-1.0.0.jar"));
    EXPECT_EQ(read_file(mods / "vlfix-1.0.0.jar"), "carried fix, version 2");
}

TEST_F(ModSyncWorld, ProbedSizesTakeOnlyAPlainNumber) {
    pack.publish({{"plus.jar", "twelve bytes", false, true}, {"huge.jar", "x", false, true}, {"minus.jar", "y", false, true}});
    pack.serve_mod("plus.jar", "twelve bytes", HeadLength::value("+12"));
    pack.serve_mod("huge.jar", "x", HeadLength::value("100000000000000000000"));
    pack.serve_mod("minus.jar", "y", HeadLength::value("-0"));
    ASSERT_TRUE(sync());
    EXPECT_EQ(mod_requests("HEAD").size(), 3u);
    auto events = progress("mods");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front()["total"], 12);
    EXPECT_EQ(read_file(mods / "plus.jar"), "twelve bytes");
}

TEST_F(ModSyncWorld, APoolFailureEndsTheSyncWithoutARecord) {
    pack.publish({{"a.jar", "alpha"}});
    ASSERT_TRUE(sync());
    pack.publish({{"a.jar", "alpha"}, {"gone.jar", "never served"}});
    pack.remove_mod("gone.jar");
    auto done = sync();
    ASSERT_FALSE(done);
    EXPECT_NE(done.error().find("gone.jar"), std::string::npos) << done.error();
    EXPECT_FALSE(fs::exists(mods / ".integrity.json"));
    EXPECT_EQ(read_file(mods / "a.jar"), "alpha");
}

TEST_F(ModSyncWorld, AnAccountAddressElsewhereIsTheModSource) {
    // Passes the settings repair (it begins with the default address when lower-cased) but is not the
    // maker's domain as written: the pack comes from that address itself.
    ModPackFixture own(world, std::string(velmoran::kMakerDomain));
    own.publish({{"a.jar", "from the account host"}});
    t.state().store.lock()->settings.authUrl = "https://VELMORAN.NET//";
    ASSERT_TRUE(sync());
    EXPECT_EQ(read_file(mods / "a.jar"), "from the account host");
    EXPECT_EQ(own.requests("/modpack/mods.json").size(), 1u);
    EXPECT_TRUE(pack.requests("/modpack/").empty());
}

TEST_F(ModSyncWorld, TheFolderCannotBeMade) {
    fs::create_directories(game);
    write_file(mods, "a file where the folder belongs");
    auto done = sync();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "Not a directory");
}

TEST_F(ModSyncWorld, ALinkAtTheModsFolderIsReplacedAndWhatItPointsAtIsKept) {
    pack.publish({{"a.jar", "alpha"}});
    const fs::path elsewhere = t.dir / "my-mods";
    write_file(elsewhere / "notes.txt", "notes");
    write_file(elsewhere / "photo.png", "png");
    write_file(elsewhere / "other.jar", "another jar");
    write_file(elsewhere / "a.jar", "an old alpha");
    write_file(elsewhere / "sub" / "inner.txt", "inner");
    write_file(t.dir / "a-file", "a file");
    const auto kept = tree_files(elsewhere);

    for (const fs::path& target : {elsewhere, t.dir / "a-file", t.dir / "nothing-here"}) {
        SCOPED_TRACE(target);
        fs::remove_all(game);
        fs::create_directories(game);
        fs::create_symlink(target, mods);
        ASSERT_TRUE(sync());
        EXPECT_EQ(fs::symlink_status(mods).type(), fs::file_type::directory);
        EXPECT_EQ(listing(), (std::set<std::string>{"a.jar"}));
        EXPECT_EQ(read_file(mods / "a.jar"), "alpha");
        EXPECT_EQ(tree_files(elsewhere), kept);
        EXPECT_EQ(read_file(t.dir / "a-file"), "a file");
        EXPECT_FALSE(fs::exists(t.dir / "nothing-here"));
    }
}

TEST_F(ModSyncWorld, ALinkThatCannotBeRemovedFailsTheSyncAndNamesIt) {
    pack.publish({{"a.jar", "alpha"}});
    const fs::path elsewhere = t.dir / "my-mods";
    write_file(elsewhere / "notes.txt", "notes");
    fs::create_directories(game);
    fs::create_directory_symlink(elsewhere, mods);
    // The player may look into the game folder but not change it.
    fs::permissions(t.dir.path(), fs::perms(0755));
    fs::permissions(game, fs::perms(0555));
    as_unprivileged_user([&] {
        auto done = sync();
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error(), mods.string() + ": " + std::make_error_code(std::errc::permission_denied).message());
    });
    fs::permissions(game, fs::perms(0755));
    EXPECT_TRUE(fs::is_symlink(mods));
    EXPECT_EQ(tree_files(elsewhere), (std::map<std::string, std::string>{{"notes.txt", "notes"}}));
}

// Every byte outside the unreserved characters is escaped: the world answers a raw quote, brace, bar,
// caret, backtick or angle bracket with 400, as strict servers and proxies do.
TEST_F(ModSyncWorld, EveryNameArrivesWholeUnderItsOwnPath) {
    const std::pair<std::string, std::string> names[] = {
        {"C#Mod.jar", "C%23Mod.jar"},
        {"What?.jar", "What%3F.jar"},
        {"100%.jar", "100%25.jar"},
        {"say \"hi\".jar", "say%20%22hi%22.jar"},
        {"{braces}|bar.jar", "%7Bbraces%7D%7Cbar.jar"},
        {"a^b`c.jar", "a%5Eb%60c.jar"},
        {"<tag>.jar", "%3Ctag%3E.jar"},
        {"мод.jar", "%D0%BC%D0%BE%D0%B4.jar"},
        {"a+b&c=d;e,f!'*$@.jar", "a%2Bb%26c%3Dd%3Be%2Cf%21%27%2A%24%40.jar"},
        {"plain-name_1.0~x.jar", "plain-name_1.0~x.jar"},
    };
    std::vector<PackMod> listed;
    for (const auto& [name, path] : names) listed.push_back({name, "bytes of " + name});
    pack.publish(listed);
    ASSERT_TRUE(sync());
    std::set<std::string> expected_paths;
    for (const auto& [name, path] : names) {
        EXPECT_EQ(read_file(mods / name), "bytes of " + name) << name;
        expected_paths.insert("/modpack/mods/" + path);
    }
    std::set<std::string> paths;
    for (const auto& r : mod_requests("GET")) {
        paths.insert(r.path);
        EXPECT_TRUE(r.query.starts_with("t=")) << r.path;
    }
    EXPECT_EQ(paths, expected_paths);
}

// A pipe at the record's name, or at a mod's, held Play at the mods step for ever, with the game
// folder locked. Neither can be read: the record starts empty, and a mod is fetched again (with nothing
// to check it by as well: a pipe is no file the game could load), unread.
TEST_F(ModSyncWorld, PipesInTheModsFolderAreNotWaitedOn) {
    pack.publish({{"a.jar", "alpha"}, {"b.jar", "bravo"}, {"c.jar", "charlie", false, false}});
    fs::create_directories(mods);
    for (const char* name : {".integrity.json", "b.jar", "c.jar"})
        ASSERT_EQ(::mkfifo((mods / name).c_str(), 0600), 0) << name;
    ASSERT_TRUE(sync());
    EXPECT_EQ(read_file(mods / "a.jar"), "alpha");
    EXPECT_EQ(read_file(mods / "b.jar"), "bravo");
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(mods / "c.jar")));
    EXPECT_EQ(read_file(mods / "c.jar"), "charlie");
    EXPECT_TRUE(fs::is_regular_file(mods / ".integrity.json"));
    EXPECT_EQ(record(), (IntegrityHashes{{"a.jar", sha256_hex("alpha")},
                                         {"b.jar", sha256_hex("bravo")},
                                         {"c.jar", sha256_hex("charlie")}}));
}

// The launch reads mod digests ahead, before it has this launch's list: the size comes first, so a
// file that no mod can be is never read (a 1 GiB file there used to be read whole at every Play).
// Before any sync of the folder only the cap of a mod's download is known; after one, the list it read.
TEST_F(ModSyncWorld, TheReadAheadLooksAtSizesFirst) {
    pack.publish({{"a.jar", "alpha"}, {"b.jar", "beta"}});
    auto read_ahead = [&] {
        std::set<fs::path> out;
        for (const auto& file : mod_files_to_hash(game, kLoaderId)) out.insert(file);
        return out;
    };
    write_file(mods / "a.jar", "alpha");
    write_file(mods / "huge.jar", "");
    fs::resize_file(mods / "huge.jar", 1ull << 30);
    EXPECT_EQ(read_ahead(), (std::set<fs::path>{mods / "a.jar"}));

    ASSERT_TRUE(sync());
    EXPECT_FALSE(fs::exists(mods / "huge.jar"));
    write_file(mods / "a.jar", "alpha, another size");
    write_file(mods / "unlisted.jar", "x");
    write_file(game / "instances" / std::string(kLoaderId) / "mods" / "b.jar", "BETA");
    EXPECT_EQ(read_ahead(),
              (std::set<fs::path>{mods / "b.jar", game / "instances" / std::string(kLoaderId) / "mods" / "b.jar"}));
}
