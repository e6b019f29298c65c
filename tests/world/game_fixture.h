// The game side of the test world: the version manifest, a version document with its client jar,
// libraries, a natives archive, an asset index with its objects, and the Java runtime archive with
// the release metadata that publishes its checksum. Every payload is built here with real hashes and
// sizes, and served (mirrored where the launcher's mirror knows the host).
//
//   World world;
//   GameFixture game(world);                  // built and served
//   game.assets.push_back({"extra.txt", "…"}); // change what the documents list …
//   game.publish();                           // … and serve them anew at the same addresses
//   game.serve("https://libraries.minecraft.net/x.jar", "broken");  // replace one file's bytes
//
// The runtime archive holds "<runtime_top>/bin/java", the fake Java program (tests/world/
// fake_java.cpp): it records its arguments, folder and environment to the file named by
// VELMORAN_FAKE_JAVA_RECORD, prints VELMORAN_FAKE_JAVA_STDOUT/STDERR and exits with
// VELMORAN_FAKE_JAVA_EXIT.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "world/modpack_fixture.h"
#include "world/neoforge_fixture.h"
#include "world/world.h"

// One file as the documents describe it.
struct GameFile {
    std::string url;
    std::string bytes;
    std::string sha1;  // of bytes
};

// An archive entry; a name ending in "/" is a folder. With `symlink` it is a symbolic link with that
// text; with `hardlink` a hard link naming that entry (in the runtime, below runtime_top as well).
struct PackEntry {
    std::string name;
    std::string data;
    unsigned mode = 0644;
    std::string symlink;
    std::string hardlink;
};
std::string make_tar_gz(const std::vector<PackEntry>& entries);
std::string make_zip(const std::vector<PackEntry>& entries);

// The built fake Java program.
std::filesystem::path fake_java_program();

class GameFixture {
public:
    struct Library {
        std::string name;  // the maven coordinate, for readers of the document
        std::string path;  // below "libraries"
        GameFile file;
        Json rules;        // null: no rules
    };
    struct NativesLibrary {
        std::string name;
        std::string path;                              // of the artifact jar below "libraries"
        GameFile artifact;
        std::map<std::string, GameFile> classifiers;   // classifier -> archive
        std::map<std::string, std::string> paths;      // classifier -> path in the document
    };
    struct Asset {
        std::string name;
        std::string bytes;
        std::string hash() const;
    };

    explicit GameFixture(World& world, std::string version_id = "1.21.1");

    // Builds the documents from the members below and serves everything.
    void publish();
    // Serves bytes at an https address, and at its mirror path when the mirror knows the host.
    void serve(const std::string& url, std::string bytes);

    // --- the maker's side: the mod pack (an empty list until a test publishes one) and NeoForge (the
    // complete bundle unless a test serves something else)
    ModPackFixture pack;
    NeoForgeFixture neoforge;

    // --- what the documents list
    std::string version_id;
    std::string asset_id = "17";
    std::vector<Library> libraries;        // plain libraries, some refused by their rules
    NativesLibrary natives;                // one library with a natives archive per OS
    std::vector<std::pair<std::string, std::string>> natives_content;  // inside the natives-linux archive
    GameFile client_jar;
    std::vector<Asset> assets;             // two of them share their content, so their hash
    std::string runtime_top = "jdk-21.0.5+11-jre";  // empty: the entries sit at the archive's root
    std::vector<PackEntry> runtime_entries;  // below runtime_top; bin/java is the fake program

    // --- built by publish()
    GameFile manifest;
    GameFile version_document;
    GameFile asset_index;
    GameFile runtime_archive;
    std::string runtime_sha256;
    // The checksum and size the release metadata announces; empty: the runtime archive's own.
    std::string published_sha256;
    std::optional<std::uint64_t> published_size;
    GameFile adoptium_release;

    // Libraries of `libraries` allowed on Linux (path, file), and the addresses never to be fetched.
    std::vector<const Library*> linux_libraries() const;
    std::vector<std::string> refused_urls() const;

    Json version_json() const;  // the document publish() serves

private:
    World& world_;
    struct Served;
    std::shared_ptr<Served> served_;
};
