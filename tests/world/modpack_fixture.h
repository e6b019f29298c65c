// The maker's mod pack in the test world: the mod list, the mod files (GET and HEAD) and the overrides
// archive, all on the content host below "/modpack".
//
//   ModPackFixture pack(world);
//   pack.publish({{"a.jar", "bytes-a"}, {"My Mod [1.0] (x).jar", "bytes-b", .list_size = false}});
//   pack.publish_array({"a.jar"});                      // the bare-array form of the list
//   pack.list_reply(500, "");                           // failure variants
//   pack.serve_mod("b.jar", "bytes", HeadLength::none());  // HEAD without a content-length
//   std::string hash = pack.serve_overrides("overrides.zip", overrides_archive());
//   pack.requests("/modpack/mods/");                    // what reached those paths
//
// A published mod is served at once at "/modpack/mods/<escaped name>", a name escaped as RFC 3986 asks
// (a path with any other raw character is answered 400, as strict servers do); its HEAD announces its
// length unless told otherwise.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "world/world.h"

struct PackMod {
    std::string name;
    std::string bytes;
    bool list_size = true;  // the list gives its size
    bool list_hash = true;  // the list gives its SHA-256
};

// What a HEAD of a mod file says about its length.
struct HeadLength {
    enum class Kind { Exact, None, Raw } kind = Kind::Exact;
    std::string raw;
    static HeadLength exact() { return {}; }
    static HeadLength none() { return {Kind::None, {}}; }
    static HeadLength value(std::string text) { return {Kind::Raw, std::move(text)}; }
};

class ModPackFixture {
public:
    // `host`: where the pack lives (the content host unless the account address points elsewhere).
    explicit ModPackFixture(World& world, std::string host = content_host());

    // The object form {"files", "sizes", "hashes"} (plus "overrides" when set); every mod is served.
    void publish(const std::vector<PackMod>& mods);
    // The array form; the named mods must be served separately.
    void publish_array(const std::vector<std::string>& names);
    // Any reply in place of the list.
    void list_reply(int status, std::string body);
    // The `overrides` member of the object list, or none.
    void set_overrides(std::optional<Json> overrides);

    void serve_mod(const std::string& name, std::string bytes, HeadLength head = HeadLength::exact());
    void remove_mod(const std::string& name);

    // Serves an archive at "/modpack/<path>" and gives its SHA-256.
    std::string serve_overrides(const std::string& path, std::string zip);

    std::vector<WorldRequest> requests(const std::string& path_prefix) const;

    static std::string content_host();

private:
    struct ModFile {
        std::string bytes;
        HeadLength head;
    };
    struct Shared {
        std::mutex mutex;
        WorldReply list = WorldReply::json(200, "[]");
        std::optional<Json> overrides;
        Json last_list;
        std::map<std::string, ModFile> files;  // by escaped name, as the path carries it
    };

    void publish_document(Json document);

    World& world_;
    std::string host_;
    std::shared_ptr<Shared> shared_;
};

// The overrides archive of the tests: config/a.toml, kubejs/server_scripts/b.js, defaultconfigs/c.toml
// and an entry "../evil.txt" that tries to leave its folder. `tag` goes into every file's content.
std::string overrides_archive(const std::string& tag = "v1");
