// ensure_client against the world: what a first install leaves on disk, what a repeat run fetches,
// the mirror, and the documents and downloads that go wrong.
#include "game/game_client.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <functional>
#include <map>
#include <set>

#include "install_checks.h"
#include "support/unprivileged.h"

namespace fs = std::filesystem;

namespace {

struct ClientTest : ::testing::Test {
    World world;
    GameFixture game{world};
    GameApp g;

    fs::path dir(const std::string& sub) const { return g.game_dir / sub; }
    Status install(const std::string& id = "1.21.1") { return ensure_client(g.t.app, g.game_dir, id); }

    std::set<std::string> requested() const {
        std::set<std::string> out;
        for (const auto& r : world.requests()) out.insert(r.host + r.path);
        return out;
    }

    void expect_installed() const {
        const fs::path version = dir("versions/1.21.1");
        EXPECT_EQ(read_file(version / "1.21.1.json"), game.version_document.bytes);
        EXPECT_EQ(file_sha1(version / "1.21.1.jar"), game.client_jar.sha1);
        for (const auto* lib : game.linux_libraries())
            EXPECT_EQ(file_sha1(dir("libraries") / lib->path), lib->file.sha1) << lib->path;
        EXPECT_EQ(file_sha1(dir("libraries") / game.natives.path), game.natives.artifact.sha1);
        EXPECT_FALSE(fs::exists(dir("libraries/org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-windows.jar")));
        EXPECT_FALSE(fs::exists(dir("libraries/com/velmoran/test/demo")));
        // The natives archive sits beside its unpacked content.
        EXPECT_EQ(file_sha1(version / "natives/platform-1.0-natives-linux.jar"),
                  game.natives.classifiers.at("natives-linux").sha1);
        for (const auto& [name, data] : game.natives_content) EXPECT_EQ(read_file(version / "natives" / name), data);
        EXPECT_FALSE(fs::exists(version / "natives/velmoran_test.dll"));
        for (const auto& a : game.assets) {
            const std::string h = a.hash();
            EXPECT_EQ(file_sha1(dir("assets/objects") / h.substr(0, 2) / h), h) << a.name;
            EXPECT_EQ(read_file(dir("assets/virtual/legacy") / a.name), a.bytes) << a.name;
        }
    }
};

}  // namespace

TEST_F(ClientTest, AFirstInstallFetchesEverythingTheDocumentsList) {
    auto got = install();
    ASSERT_TRUE(got) << got.error();
    expect_installed();

    // The index as written: compact, members sorted.
    const std::string index = read_file(dir("assets/indexes/17.json"));
    EXPECT_EQ(index, nlohmann::json::parse(game.asset_index.bytes).dump());

    std::uint64_t library_bytes = game.client_jar.bytes.size() + game.natives.artifact.bytes.size() +
                                  game.natives.classifiers.at("natives-linux").bytes.size();
    for (const auto* lib : game.linux_libraries()) library_bytes += lib->file.bytes.size();
    std::uint64_t asset_bytes = 0;
    std::set<std::string> hashes;
    for (const auto& a : game.assets)
        if (hashes.insert(a.hash()).second) asset_bytes += a.bytes.size();
    EXPECT_EQ(stage_names(*g.t.host), (std::vector<std::string>{"manifest", "libraries", "assets"}));
    EXPECT_TRUE(is_subsequence({{"manifest", 0, 1}, {"libraries", 0, library_bytes}, {"libraries", library_bytes, library_bytes},
                                {"assets", 0, 1}, {"assets", 0, asset_bytes}, {"assets", asset_bytes, asset_bytes}},
                               stage_events(*g.t.host)));

    auto seen = requested();
    // Documents named on the piston host are fetched from the launcher-metadata host, mirror first.
    for (const auto& r : world.requests()) EXPECT_NE(r.host, "piston-meta.mojang.com") << r.path;
    EXPECT_TRUE(seen.contains("cdn.velmoran.net/proxy/mojang-meta/mc/game/version_manifest_v2.json"));
    EXPECT_TRUE(seen.contains("cdn.velmoran.net/proxy/mojang-meta" + split_url(game.version_document.url).second));
    EXPECT_TRUE(seen.contains("cdn.velmoran.net/proxy/mojang-meta" + split_url(game.asset_index.url).second));
    EXPECT_FALSE(seen.contains("launchermeta.mojang.com/mc/game/version_manifest_v2.json"));
    // Refused libraries are never asked for; asset objects come only from their own host, once each.
    for (const auto& url : game.refused_urls()) {
        auto [host, path] = split_url(url);
        for (const auto& r : world.requests()) EXPECT_NE(r.path.find(path), 0u) << r.path;
        for (const auto& r : world.requests()) EXPECT_EQ(r.path.find("/proxy/mojang-libs" + path), std::string::npos);
    }
    int asset_requests = 0;
    for (const auto& r : world.requests()) {
        if (r.host == "resources.download.minecraft.net") ++asset_requests;
        EXPECT_EQ(r.path.find("resources"), std::string::npos) << r.path;
    }
    EXPECT_EQ(asset_requests, 3);
}

TEST_F(ClientTest, ARepeatRunFetchesOnlyTheManifestAndKeepsTheObjects) {
    ASSERT_TRUE(install());
    world.clear_requests();
    auto got = install();
    ASSERT_TRUE(got) << got.error();
    std::vector<std::string> paths;
    for (const auto& r : world.requests()) paths.push_back(r.host + r.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"cdn.velmoran.net/proxy/mojang-meta/mc/game/version_manifest_v2.json"}));
    // The legacy links found in place did not empty the objects they point at.
    expect_installed();
}

// The legacy tree is placed again only when something changed; a stamp beside it remembers the last
// placement. A changed or removed object, or a legacy name removed, must still reach the tree.
TEST_F(ClientTest, TheLegacyStampGivesWayToEveryChange) {
    // The legacy folders set an hour back, as on a launch long after the last change: the stamp is
    // written only then.
    const auto settle = [&] {
        timespec times[2]{};
        ::clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= 3600;
        times[1] = times[0];
        const fs::path legacy = dir("assets/virtual/legacy");
        ::utimensat(AT_FDCWD, legacy.c_str(), times, 0);
        for (const auto& e : fs::recursive_directory_iterator(legacy))
            if (e.is_directory()) ::utimensat(AT_FDCWD, e.path().c_str(), times, 0);
    };
    const auto& asset = game.assets[0];
    const fs::path object = dir("assets/objects") / asset.hash().substr(0, 2) / asset.hash();
    const fs::path name = dir("assets/virtual/legacy") / asset.name;
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        // Written through the object, so through its legacy link too: the object is fetched again
        // under a new inode, and the name must follow it rather than keep the damaged bytes.
        {"an object changed", [&] { write_file(object, "damaged"); }},
        {"an object removed", [&] { fs::remove(object); }},
        {"a legacy name removed", [&] { fs::remove(name); }},
    };
    for (const auto& c : cases) {
        fs::remove_all(g.game_dir);
        ASSERT_TRUE(install());
        settle();
        ASSERT_TRUE(install());
        ASSERT_TRUE(fs::exists(dir("assets/virtual/legacy.stamp"))) << c.what;
        c.change();
        auto got = install();
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(read_file(object), asset.bytes) << c.what;
        EXPECT_EQ(read_file(name), asset.bytes) << c.what;
        expect_installed();
    }
}

TEST_F(ClientTest, MirrorDownFallsBackToTheDirectHosts) {
    world.mirror_down(true);
    auto got = install();
    ASSERT_TRUE(got) << got.error();
    expect_installed();
    auto seen = requested();
    EXPECT_TRUE(seen.contains("launchermeta.mojang.com/mc/game/version_manifest_v2.json"));
    EXPECT_TRUE(seen.contains("libraries.minecraft.net/" + game.libraries[0].path));
    EXPECT_TRUE(seen.contains("piston-data.mojang.com" + split_url(game.client_jar.url).second));
}

TEST_F(ClientTest, VersionsTheManifestDoesNotListOrThatAreNoFolderName) {
    for (std::string id : {"1.99", "../outside", "..", "", "a/b", "C:x"}) {
        auto got = install(id);
        ASSERT_FALSE(got) << id;
        EXPECT_EQ(got.error(), "версия " + id + " не найдена в манифесте");
    }
    EXPECT_FALSE(fs::exists(g.t.dir / "outside"));
    EXPECT_FALSE(fs::exists(dir("versions/1.99/1.99.json")));
}

TEST_F(ClientTest, ManifestFailures) {
    struct Case {
        std::string manifest;
        std::string error;
    };
    const Case cases[] = {
        {"[]", kBadManifest},
        {R"({"versions":{}})", kBadManifest},
        {R"({"latest":{}})", kBadManifest},
        {R"({"versions":[{"id":"1.21.1"}]})", kNoVersionUrl},
        {R"({"versions":[{"id":"1.21.1","url":5}]})", kNoVersionUrl},
    };
    for (const auto& c : cases) {
        game.serve(game.manifest.url, c.manifest);
        auto got = install();
        ASSERT_FALSE(got) << c.manifest;
        EXPECT_EQ(got.error(), c.error);
    }
    // Offline: everything installed does not help without the manifest.
    game.publish();
    ASSERT_TRUE(install());
    world.fault("cdn.velmoran.net", "/proxy/mojang-meta/mc/game/version_manifest_v2.json", {.status = 503});
    world.fault("launchermeta.mojang.com", "/mc/game/version_manifest_v2.json", {.status = 503});
    EXPECT_FALSE(install());
}

TEST_F(ClientTest, BrokenDocumentsOnDiskAreFetchedAgain) {
    ASSERT_TRUE(install());
    write_file(dir("versions/1.21.1/1.21.1.json"), R"({"mainClass":)");
    write_file(dir("assets/indexes/17.json"), R"({"objects":)");
    // A natives archive of its listed size that no longer opens as a zip: the pool takes it as complete.
    const fs::path natives = dir("versions/1.21.1/natives");
    const fs::path archive = natives / "platform-1.0-natives-linux.jar";
    write_file(archive, std::string(fs::file_size(archive), 'x'));
    for (const auto& [name, data] : game.natives_content) fs::remove(natives / name);
    auto got = install();
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(read_file(dir("versions/1.21.1/1.21.1.json")), game.version_document.bytes);
    EXPECT_EQ(read_file(dir("assets/indexes/17.json")), nlohmann::json::parse(game.asset_index.bytes).dump());
    EXPECT_EQ(file_sha1(archive), game.natives.classifiers.at("natives-linux").sha1);
    for (const auto& [name, data] : game.natives_content) EXPECT_EQ(read_file(natives / name), data) << name;

    // A stale document that still reads is used as it is.
    Json stale = game.version_json();
    stale.erase("assetIndex");
    write_file(dir("versions/1.21.1/1.21.1.json"), dump_pretty(stale));
    fs::remove_all(dir("assets"));
    ASSERT_TRUE(install());
    EXPECT_FALSE(fs::exists(dir("assets/indexes")));
}

// Damage the launcher cannot remove (a folder with something in it stands at a document's name) is
// named, and left as it is.
TEST_F(ClientTest, DamageThatCannotBeRemovedNamesTheFile) {
    ASSERT_TRUE(install());
    for (const fs::path& file : {dir("versions/1.21.1/1.21.1.json"), dir("assets/indexes/17.json")}) {
        SCOPED_TRACE(file);
        const std::string bytes = read_file(file);
        fs::remove(file);
        write_file(file / "kept", "x");
        auto got = install();
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), file.string() + ": Is a directory");
        EXPECT_EQ(read_file(file / "kept"), "x");
        fs::remove_all(file);
        write_file(file, bytes);
    }
}

// A folder with something in it at an unpacked native's name fails the install, naming the archive and
// the file; the archive, which reads whole, is not blamed: it stays and is not fetched again (it used
// to be deleted and downloaded at every such Play). Once the folder goes, the natives unpack from it.
TEST_F(ClientTest, AFolderAtANativesNameIsNotTheArchivesFault) {
    ASSERT_TRUE(install());
    const fs::path natives = dir("versions/1.21.1/natives");
    const fs::path archive = natives / "platform-1.0-natives-linux.jar";
    const auto& [name, data] = game.natives_content.front();
    fs::remove(natives / name);
    write_file(natives / name / "kept", "x");
    auto archive_requests = [&] {
        std::size_t n = 0;
        for (const auto& r : world.requests()) n += r.path.find("platform-1.0-natives-linux.jar") != std::string::npos;
        return n;
    };
    world.clear_requests();
    for (int play = 0; play < 2; ++play) {
        auto got = install();
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), archive.string() + ": " + (natives / name).string() + ": Is a directory");
        EXPECT_EQ(read_file(natives / name / "kept"), "x");
    }
    EXPECT_EQ(archive_requests(), 0u);
    EXPECT_EQ(file_sha1(archive), game.natives.classifiers.at("natives-linux").sha1);

    fs::remove_all(natives / name);
    ASSERT_TRUE(install());
    EXPECT_EQ(read_file(natives / name), data);
    EXPECT_EQ(archive_requests(), 0u);
}

// What stands at a download's name and cannot be read is damage, as at a document's name: an empty
// folder where a library, the natives archive, the client jar, an asset object or an unpacked native
// belongs is removed and the file fetched (or unpacked) again; so is a file of mode 000, of its listed
// size, which the game could not read. Either used to fail or stay at every later install.
TEST(ClientDownloads, WhatCannotBeReadIsFetchedAgain) {
    as_unprivileged_user([] {
        World world;
        GameFixture game{world};
        GameApp g;
        auto install = [&] { return ensure_client(g.t.app, g.game_dir, "1.21.1"); };
        ASSERT_TRUE(install());
        const fs::path G = g.game_dir, natives = G / "versions/1.21.1/natives";
        const GameFixture::Asset& asset = game.assets.front();
        const std::string h = asset.hash();
        const fs::path files[] = {
            G / "libraries" / game.linux_libraries().front()->path,
            natives / "platform-1.0-natives-linux.jar",
            G / "versions/1.21.1/1.21.1.jar",
            G / "assets/objects" / h.substr(0, 2) / h,
            natives / game.natives_content.front().first,
        };
        std::map<fs::path, std::string> bytes;
        for (const auto& f : files) bytes[f] = read_file(f);
        const std::pair<const char*, std::function<void(const fs::path&)>> damages[] = {
            {"an empty folder",
             [](const fs::path& f) {
                 fs::remove(f);
                 fs::create_directory(f);
             }},
            {"mode 000", [](const fs::path& f) { fs::permissions(f, fs::perms::none); }},
        };
        for (const auto& [what, damage] : damages) {
            SCOPED_TRACE(what);
            for (const auto& f : files) damage(f);
            auto got = install();
            ASSERT_TRUE(got) << got.error();
            for (const auto& f : files) {
                ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(f))) << f;
                EXPECT_EQ(read_file(f), bytes[f]) << f;
            }
            EXPECT_EQ(read_file(G / "assets/virtual/legacy" / asset.name), asset.bytes);
        }
    });
}

TEST_F(ClientTest, ABadFetchedDocumentIsNeverWritten) {
    game.serve(split_url(game.version_document.url).second.insert(0, "https://launchermeta.mojang.com"),
               R"({"mainClass":"M","libraries":[{"downloads":{"artifact":{"size":12.5}}}]})");
    auto got = install();
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().find("floating point `12.5`"), std::string::npos) << got.error();
    EXPECT_NE(got.error().find("line 1 column"), std::string::npos) << got.error();
    EXPECT_FALSE(fs::exists(dir("versions/1.21.1/1.21.1.json")));
}

TEST_F(ClientTest, UnsafeNamesFromDocuments) {
    struct Case {
        std::function<void(Json&)> change;
        std::string error;  // empty: the install goes on
    };
    const Case cases[] = {
        {[](Json& v) { v["libraries"][0]["downloads"]["artifact"]["path"] = "../../escape.jar"; },
         "недопустимый путь библиотеки: ../../escape.jar"},
        {[](Json& v) { v["libraries"][0]["downloads"]["artifact"]["path"] = "/etc/escape.jar"; },
         "недопустимый путь библиотеки: /etc/escape.jar"},
        {[](Json& v) { v["assets"] = "../17"; }, kBadAssetIndex},
    };
    for (const auto& c : cases) {
        Json v = game.version_json();
        c.change(v);
        fs::remove_all(g.game_dir);
        game.serve("https://launchermeta.mojang.com" + split_url(game.version_document.url).second, dump_pretty(v));
        auto got = install();
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.error);
    }
    EXPECT_FALSE(fs::exists(g.t.dir / "escape.jar"));
}

TEST_F(ClientTest, AssetIndexEdgeCases) {
    // A bad hash is refused before it becomes a path; an escaping name gets no legacy entry; odd
    // sizes give tasks without a size.
    const std::string good = game.assets[0].hash();
    struct Case {
        std::string index;
        std::string error;
    };
    const Case cases[] = {
        {R"({"objects":{"x":{"hash":"../../../../etc","size":1}}})", kBadAssetIndex},
        {R"({"objects":{"x":{"size":1}}})", kBadAssetIndex},
        {R"({"objects":[]})", kBadAssetIndex},
        {R"({"objects":{"../../escape.png":{"hash":")" + good + R"(","size":600},
                        "ok/./dot.png":{"hash":")" + good + R"(","size":600},
                        "ok/12.5.png":{"hash":")" + good + R"(","size":12.5},
                        "ok/neg.png":{"hash":")" + good + R"(","size":-1},
                        "ok/text.png":{"hash":")" + good + R"(","size":"x"}}})",
         ""},
    };
    for (const auto& c : cases) {
        fs::remove_all(g.game_dir);
        game.serve("https://launchermeta.mojang.com" + split_url(game.asset_index.url).second, c.index);
        auto got = install();
        if (!c.error.empty()) {
            ASSERT_FALSE(got) << c.index;
            EXPECT_EQ(got.error(), c.error);
            EXPECT_FALSE(fs::exists(dir("assets/indexes/17.json")));
            continue;
        }
        ASSERT_TRUE(got) << got.error();
        EXPECT_FALSE(fs::exists(dir("assets/escape.png")));
        EXPECT_FALSE(fs::exists(dir("assets/virtual/escape.png")));
        for (auto name : {"12.5.png", "neg.png", "text.png", "dot.png"})
            EXPECT_EQ(read_file(dir("assets/virtual/legacy/ok") / name), game.assets[0].bytes);
    }
}

// An index or a manifest that nests without end used to overflow the stack once it was copied or
// written; it is refused as it is read, and nothing is written.
TEST_F(ClientTest, DeeplyNestedDocumentsAreRefusedWithATextAndNotWritten) {
    const std::string deep = std::string(1 << 20, '[') + std::string(1 << 20, ']');
    game.serve("https://launchermeta.mojang.com" + split_url(game.asset_index.url).second,
               R"({"objects":{},"extra":)" + deep + "}");
    auto got = install();
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().starts_with("recursion limit exceeded at line 1 column ")) << got.error();
    EXPECT_FALSE(fs::exists(dir("assets/indexes/17.json")));

    // A cached index file is read with the same limit: refused, it is fetched again.
    game.serve("https://launchermeta.mojang.com" + split_url(game.asset_index.url).second, game.asset_index.bytes);
    fs::create_directories(dir("assets/indexes"));
    write_file(dir("assets/indexes/17.json"), R"({"objects":{},"extra":)" + deep + "}");
    ASSERT_TRUE(install());
    EXPECT_EQ(read_file(dir("assets/indexes/17.json")), nlohmann::json::parse(game.asset_index.bytes).dump());

    game.serve(game.manifest.url, R"({"versions":[],"x":)" + deep + "}");
    got = install();
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().starts_with("recursion limit exceeded")) << got.error();
}

TEST_F(ClientTest, ACorruptDownloadFailsWithThePoolsText) {
    const auto& lib = game.libraries[0];
    const std::string bad(lib.file.bytes.size(), 'x');
    game.serve(lib.file.url, bad);
    auto got = install();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "Download failed for " + lib.file.url + ": checksum mismatch: expected " + lib.file.sha1 +
                               ", got " + sha1_hex(bad));
    EXPECT_FALSE(fs::exists(dir("libraries") / lib.path));
}
