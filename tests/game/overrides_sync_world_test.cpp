#include "game/overrides_sync.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "net/hashing.h"
#include "support/open_fault.h"
#include "support/test_app.h"
#include "support/file_size_limit.h"
#include "support/unprivileged.h"
#include "support/zip_writer.h"
#include "world/modpack_fixture.h"

namespace fs = std::filesystem;

namespace {

struct OverridesWorld : ::testing::Test {
    World world;
    ModPackFixture pack{world};
    TestApp t;
    fs::path game = t.dir / "game";
    std::string archive = overrides_archive("v1");
    std::string hash;

    void SetUp() override {
        t.start();
        fs::create_directories(game);
        hash = pack.serve_overrides("overrides.zip", archive);
    }

    void list_overrides(Json overrides) {
        pack.set_overrides(std::move(overrides));
        pack.publish({});
    }

    std::vector<WorldRequest> archive_requests(const std::string& path = "/modpack/overrides.zip") const {
        return pack.requests(path);
    }

    std::size_t stage_events() const {
        std::size_t n = 0;
        for (const auto& e : t.host->events_named("game:progress"))
            if (Json::parse(e.payload)["stage"] == kOverridesStage) ++n;
        return n;
    }

    void expect_applied(const fs::path& target, const std::string& tag = "v1") const {
        EXPECT_EQ(read_file(target / "config" / "a.toml"), "a = \"" + tag + "\"\n") << target;
        EXPECT_EQ(read_file(target / "kubejs" / "server_scripts" / "b.js"), "// " + tag + "\n") << target;
        EXPECT_EQ(read_file(target / "defaultconfigs" / "c.toml"), "c = \"" + tag + "\"\n") << target;
    }
};

}  // namespace

TEST_F(OverridesWorld, AppliedOnceToTheGameFolderAndEveryInstance) {
    fs::create_directories(game / "instances" / "one");
    fs::create_directories(game / "instances" / "two");
    write_file(game / "instances" / "note.txt", "a file, not an instance");
    write_file(game / "config" / "mine.toml", "kept");
    list_overrides({{"hash", hash}});

    ASSERT_TRUE(ensure_overrides(t.app, game));
    expect_applied(game);
    expect_applied(game / "instances" / "one");
    expect_applied(game / "instances" / "two");
    EXPECT_EQ(read_file(game / "config" / "mine.toml"), "kept");
    // The entry that tries to climb out lands nowhere.
    EXPECT_FALSE(fs::exists(t.dir / "evil.txt"));
    EXPECT_FALSE(fs::exists(game / "instances" / "evil.txt"));
    EXPECT_FALSE(fs::exists(game / "evil.txt"));
    EXPECT_FALSE(fs::exists(game / "overrides_temp.zip"));
    EXPECT_EQ(read_file(game / ".overrides_hash"), hash);
    EXPECT_EQ(stage_events(), 1u);
    auto events = t.host->events_named("game:progress");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, R"({"stage":"Синхронизация конфигов и KubeJS","file":null,"done":0,"total":1,"speed":0})");
    auto requests = archive_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query, "");
    EXPECT_FALSE(requests[0].header("User-Agent"));
    EXPECT_TRUE(pack.requests("/modpack/mods.json")[0].query.starts_with("t="));

    ASSERT_TRUE(ensure_overrides(t.app, game));
    EXPECT_EQ(archive_requests().size(), 1u);
    EXPECT_EQ(stage_events(), 1u);
}

TEST_F(OverridesWorld, LinksUnderInstancesAreNotFollowed) {
    // A link standing for an instance, and "instances" itself a link: the archive reaches neither
    // target.
    const fs::path elsewhere = t.dir / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(game / "instances" / "real");
    fs::create_directory_symlink(elsewhere, game / "instances" / "linked");
    list_overrides({{"hash", hash}});
    ASSERT_TRUE(ensure_overrides(t.app, game));
    expect_applied(game / "instances" / "real");
    EXPECT_TRUE(fs::is_empty(elsewhere));

    TestApp other;
    other.start();
    const fs::path game2 = other.dir / "game";
    fs::create_directories(game2);
    fs::create_directory_symlink(elsewhere, game2 / "instances");
    fs::create_directories(elsewhere / "inst");
    ASSERT_TRUE(ensure_overrides(other.app, game2));
    expect_applied(game2);
    EXPECT_TRUE(fs::is_empty(elsewhere / "inst"));
}

TEST_F(OverridesWorld, AStoredHashInAnyCaseWithALineBreakCounts) {
    list_overrides({{"hash", hash}});
    std::string upper = hash;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    write_file(game / ".overrides_hash", upper + "\n");
    ASSERT_TRUE(ensure_overrides(t.app, game));
    EXPECT_TRUE(archive_requests().empty());
    EXPECT_EQ(stage_events(), 0u);
}

TEST_F(OverridesWorld, ListsWithoutUsableOverridesDoNothing) {
    const Json cases[] = {
        nullptr, Json::object(), {{"hash", ""}}, {{"hash", 5}}, {{"file", "overrides.zip"}}, "text",
    };
    for (const auto& overrides : cases) {
        SCOPED_TRACE(dump_compact(overrides));
        if (overrides.is_null())
            pack.set_overrides(std::nullopt);
        else
            list_overrides(overrides);
        ASSERT_TRUE(ensure_overrides(t.app, game));
    }
    pack.list_reply(500, "");
    ASSERT_TRUE(ensure_overrides(t.app, game));
    pack.publish_array({"a.jar"});
    ASSERT_TRUE(ensure_overrides(t.app, game));
    EXPECT_TRUE(archive_requests().empty());
    EXPECT_EQ(stage_events(), 0u);
    EXPECT_FALSE(fs::exists(game / ".overrides_hash"));
}

TEST_F(OverridesWorld, AHashWithATrailingBlankIsFetchedEveryTimeAndNeverApplied) {
    list_overrides({{"hash", hash + " "}});
    for (int run = 1; run <= 2; ++run) {
        ASSERT_TRUE(ensure_overrides(t.app, game));
        EXPECT_EQ(archive_requests().size(), static_cast<std::size_t>(run));
    }
    EXPECT_FALSE(fs::exists(game / "config"));
    EXPECT_FALSE(fs::exists(game / ".overrides_hash"));
}

TEST_F(OverridesWorld, TheFileMemberPicksThePath) {
    std::string packed = overrides_archive("packed");
    std::string packed_hash = pack.serve_overrides("packs/ov.zip", packed);
    list_overrides({{"hash", packed_hash}, {"file", "packs/ov.zip"}});
    ASSERT_TRUE(ensure_overrides(t.app, game));
    expect_applied(game, "packed");
    EXPECT_EQ(archive_requests("/modpack/packs/ov.zip").size(), 1u);

    // A file that is not a text means the default name.
    list_overrides({{"hash", hash}, {"file", 7}});
    ASSERT_TRUE(ensure_overrides(t.app, game));
    expect_applied(game, "v1");
    EXPECT_EQ(archive_requests().size(), 1u);
}

TEST_F(OverridesWorld, DownloadsThatGoWrongWriteNothingAndAreTriedAgain) {
    list_overrides({{"hash", hash}});
    write_file(game / ".overrides_hash", "old");
    world.fault(ModPackFixture::content_host(), "/modpack/overrides.zip", {.status = 404});
    ASSERT_TRUE(ensure_overrides(t.app, game));
    EXPECT_EQ(read_file(game / ".overrides_hash"), "old");

    // A body that is not the named archive never reaches the disk.
    world.clear_faults();
    pack.serve_overrides("overrides.zip", overrides_archive("v2"));
    ASSERT_TRUE(ensure_overrides(t.app, game));
    EXPECT_EQ(read_file(game / ".overrides_hash"), "old");
    EXPECT_FALSE(fs::exists(game / "overrides_temp.zip"));
    EXPECT_FALSE(fs::exists(game / "config"));
    EXPECT_EQ(archive_requests().size(), 2u);

    // A reply that breaks off is the sync's error.
    pack.serve_overrides("overrides.zip", archive);
    world.fault(ModPackFixture::content_host(), "/modpack/overrides.zip", {.drop_after = 10});
    auto broken = ensure_overrides(t.app, game);
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("Не удалось скачать конфиги: ")) << broken.error();
    EXPECT_EQ(read_file(game / ".overrides_hash"), "old");

    world.clear_faults();
    ASSERT_TRUE(ensure_overrides(t.app, game));
    EXPECT_EQ(read_file(game / ".overrides_hash"), hash);
}

TEST_F(OverridesWorld, AnInstanceThatCannotTakeTheArchiveDoesNotStopTheOthers) {
    fs::create_directories(game / "instances" / "broken");
    fs::create_directories(game / "instances" / "fine");
    write_file(game / "instances" / "broken" / "config", "a file where a folder must go");
    list_overrides({{"hash", hash}});
    ASSERT_TRUE(ensure_overrides(t.app, game));
    expect_applied(game);
    expect_applied(game / "instances" / "fine");
    EXPECT_EQ(read_file(game / ".overrides_hash"), hash);
}

// One entry that cannot be written costs that file only: the others are written and the archive is
// recorded, so later syncs neither fetch it again nor put it back over the player's edits. A folder
// with something in it at "config/a.toml" used to stop the unpacking there at every sync, each of
// which said ok; a file at "config" stands in the way of that folder's entries the same way.
TEST_F(OverridesWorld, AnEntryThatCannotBeWrittenCostsThatFileOnly) {
    struct Case {
        const char* what;
        fs::path in_the_way;  // below the game folder; "kept" inside it when it is a folder
        bool folder;
    };
    const Case cases[] = {
        {"a folder with content at config/a.toml", "config/a.toml", true},
        {"a file at config", "config", false},
    };
    list_overrides({{"hash", hash}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(game);
        const fs::path put = game / c.in_the_way;
        write_file(c.folder ? put / "kept" : put, "the player's");
        const std::size_t before = archive_requests().size();
        ASSERT_TRUE(ensure_overrides(t.app, game));
        EXPECT_EQ(read_file(c.folder ? put / "kept" : put), "the player's");
        EXPECT_EQ(read_file(game / "kubejs" / "server_scripts" / "b.js"), "// v1\n");
        EXPECT_EQ(read_file(game / "defaultconfigs" / "c.toml"), "c = \"v1\"\n");
        EXPECT_EQ(read_file(game / ".overrides_hash"), hash);
        EXPECT_FALSE(fs::exists(game / "overrides_temp.zip"));

        write_file(game / "kubejs" / "server_scripts" / "b.js", "// edited\n");
        for (int play = 0; play < 2; ++play) ASSERT_TRUE(ensure_overrides(t.app, game));
        EXPECT_EQ(read_file(game / "kubejs" / "server_scripts" / "b.js"), "// edited\n");
        EXPECT_EQ(archive_requests().size(), before + 1);
    }
}

// An unpacking that a full disk ends (a file size limit stands in for it) is not recorded: the next
// sync fetches the archive again and applies it whole.
TEST_F(OverridesWorld, AFullDiskIsTriedAgain) {
    const std::string big(1 << 20, 'z');
    const std::string packed = make_zip({{"config/a.toml", "a = 1\n"}, {"config/big.toml", big, 8}, {"kubejs/b.js", "b\n"}});
    list_overrides({{"hash", pack.serve_overrides("overrides.zip", packed)}});
    {
        FileSizeLimit full(256 << 10);
        ASSERT_TRUE(ensure_overrides(t.app, game));
    }
    EXPECT_FALSE(fs::exists(game / ".overrides_hash"));
    EXPECT_FALSE(fs::exists(game / "config" / "big.toml"));

    ASSERT_TRUE(ensure_overrides(t.app, game));
    EXPECT_EQ(read_file(game / "config" / "big.toml"), big);
    EXPECT_EQ(read_file(game / "kubejs" / "b.js"), "b\n");
    EXPECT_EQ(read_file(game / ".overrides_hash"), sha256_hex(packed));
    EXPECT_EQ(archive_requests().size(), 2u);
}

// An error that may go by itself, met at one entry (injected where "config/a.toml" is created), ends
// the unpacking unrecorded: the file is not lost until the pack changes, the next sync applies it.
TEST_F(OverridesWorld, AnErrorThatMayGoByItselfIsTriedAgain) {
    list_overrides({{"hash", hash}});
    for (const int error : {EMFILE, ENFILE, ESTALE, ETIMEDOUT}) {
        SCOPED_TRACE(std::generic_category().message(error));
        fs::remove_all(game);
        fs::create_directories(game);
        const std::size_t before = archive_requests().size();
        {
            OpenFault fault(game / "config", error);
            ASSERT_TRUE(ensure_overrides(t.app, game));
            EXPECT_TRUE(fault.met());
        }
        EXPECT_FALSE(fs::exists(game / "config" / "a.toml"));
        EXPECT_FALSE(fs::exists(game / ".overrides_hash"));

        ASSERT_TRUE(ensure_overrides(t.app, game));
        expect_applied(game);
        EXPECT_EQ(read_file(game / ".overrides_hash"), hash);
        EXPECT_EQ(archive_requests().size(), before + 2);
    }
}

// A file and, after it, a folder of that name in the archive: the folder's entry is passed over, the
// rest is written and the archive recorded once, so the player's edits stay. The file used to wait
// unrenamed while the folder was made at its name, its group then failed whole and every sync fetched
// and applied the archive again.
TEST_F(OverridesWorld, AFileAndAFolderOfOneNameAreAppliedOnce) {
    const std::string packed = make_zip({{"config/x", "x\n"}, {"config/x/y.toml", "y\n", 8}, {"config/z.toml", "z\n", 8}});
    list_overrides({{"hash", pack.serve_overrides("overrides.zip", packed)}});
    ASSERT_TRUE(ensure_overrides(t.app, game));
    EXPECT_EQ(read_file(game / "config" / "x"), "x\n");
    EXPECT_EQ(read_file(game / "config" / "z.toml"), "z\n");
    EXPECT_EQ(read_file(game / ".overrides_hash"), sha256_hex(packed));

    write_file(game / "config" / "z.toml", "edited\n");
    for (int play = 0; play < 2; ++play) ASSERT_TRUE(ensure_overrides(t.app, game));
    EXPECT_EQ(read_file(game / "config" / "z.toml"), "edited\n");
    EXPECT_EQ(archive_requests().size(), 1u);
}

// The archive's name in the game folder is the launcher's: what stands there and is no file it can
// read (an empty folder, a file of mode 000 that the writer used to keep unreadable, a link to
// nothing, a pipe) gives way and the archive is applied; a folder with something in it ends the sync
// with its path, where it used to fail every Play with a bare "Is a directory".
TEST(OverridesArchiveName, WhatStandsThereGivesWayOrIsNamed) {
    const std::pair<const char*, std::function<void(const fs::path&)>> cases[] = {
        {"an empty folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"a file of mode 000",
         [](const fs::path& p) {
             write_file(p, "left");
             fs::permissions(p, fs::perms::none);
         }},
        {"a link to nothing", [](const fs::path& p) { fs::create_symlink("gone", p); }},
        {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
    };
    as_unprivileged_user([&] {
        World world;
        ModPackFixture pack{world};
        TestApp t;
        t.start();
        const std::string hash = pack.serve_overrides("overrides.zip", overrides_archive("v1"));
        pack.set_overrides(Json{{"hash", hash}});
        pack.publish({});
        for (const auto& [what, put] : cases) {
            SCOPED_TRACE(what);
            const fs::path game = t.dir / what;
            fs::create_directories(game);
            put(game / "overrides_temp.zip");
            ASSERT_TRUE(ensure_overrides(t.app, game));
            EXPECT_EQ(read_file(game / "config" / "a.toml"), "a = \"v1\"\n");
            EXPECT_EQ(read_file(game / ".overrides_hash"), hash);
            std::error_code ec;
            EXPECT_FALSE(fs::exists(fs::symlink_status(game / "overrides_temp.zip", ec)));
        }

        const fs::path game = t.dir / "kept";
        const fs::path temp = game / "overrides_temp.zip";
        write_file(temp / "kept", "x");
        for (int play = 0; play < 2; ++play) {
            auto failed = ensure_overrides(t.app, game);
            ASSERT_FALSE(failed);
            EXPECT_EQ(failed.error(), temp.string() + ": Is a directory");
        }
        EXPECT_EQ(read_file(temp / "kept"), "x");
        EXPECT_FALSE(fs::exists(game / ".overrides_hash"));
        fs::remove_all(temp);
        ASSERT_TRUE(ensure_overrides(t.app, game));
        EXPECT_EQ(read_file(game / ".overrides_hash"), hash);
    });
}

// The hash record is one the next sync reads, whatever stood at its name. With a record the player's
// user cannot read, every sync used to put the archive back over the player's edits; now the first
// sync applies it once and writes a record that reads, and the edits stay through every later sync.
// Where nothing can be written, the archive is applied again the next time.
TEST(OverridesRecord, TheNextSyncReadsItAndThePlayersEditsStay) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& record, const fs::path& elsewhere)> put;
    };
    const Case cases[] = {
        {"a record of mode 000",
         [](const fs::path& r, const fs::path&) {
             write_file(r, "0000");
             fs::permissions(r, fs::perms::none);
         }},
        {"an empty folder", [](const fs::path& r, const fs::path&) { fs::create_directory(r); }},
        {"a link to a file", [](const fs::path& r, const fs::path& e) { fs::create_symlink(e, r); }},
        {"a link to nothing", [](const fs::path& r, const fs::path&) { fs::create_symlink("gone", r); }},
    };
    as_unprivileged_user([&] {
        const mode_t mask = ::umask(022);
        World world;
        ModPackFixture pack{world};
        TestApp t;
        t.start();
        const std::string hash = pack.serve_overrides("overrides.zip", overrides_archive("v1"));
        pack.set_overrides(Json{{"hash", hash}});
        pack.publish({});
        auto archive_requests = [&] { return pack.requests("/modpack/overrides.zip").size(); };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const fs::path game = t.dir / c.what;
            const fs::path record = game / ".overrides_hash", elsewhere = t.dir / "elsewhere";
            fs::create_directories(game);
            write_file(elsewhere, "not ours");
            c.put(record, elsewhere);
            const std::size_t before = archive_requests();
            ASSERT_TRUE(ensure_overrides(t.app, game));
            EXPECT_EQ(archive_requests(), before + 1);
            struct stat st {};
            ASSERT_EQ(::lstat(record.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_mode & 07777, 0644u);
            EXPECT_EQ(read_file(record), hash);
            EXPECT_EQ(read_file(elsewhere), "not ours");

            write_file(game / "config" / "a.toml", "a = 99\n");
            for (int play = 0; play < 2; ++play) {
                ASSERT_TRUE(ensure_overrides(t.app, game));
                EXPECT_EQ(read_file(game / "config" / "a.toml"), "a = 99\n");
            }
            EXPECT_EQ(archive_requests(), before + 1);
        }

        // A folder with something in it cannot give way: no record, and the archive comes again.
        const fs::path game = t.dir / "kept";
        write_file(game / ".overrides_hash" / "kept", "x");
        const std::size_t before = archive_requests();
        ASSERT_TRUE(ensure_overrides(t.app, game));
        ASSERT_TRUE(ensure_overrides(t.app, game));
        EXPECT_EQ(archive_requests(), before + 2);
        EXPECT_EQ(read_file(game / ".overrides_hash" / "kept"), "x");
        ::umask(mask);
    });
}
