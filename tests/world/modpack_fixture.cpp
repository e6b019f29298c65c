/*
 * Serves a mod pack on one host. The constructor registers the list and mod routes once, and both
 * read a Shared state through a shared pointer under its mutex, so later publish, serve_mod,
 * remove_mod and set_overrides calls change what those routes answer without registering again.
 * publish builds the object list and serves each mod, while publish_array and list_reply replace
 * only the list reply. Mod requests are looked up by the name decoded from the path, and a HEAD
 * can announce an exact, absent or raw length.
 */
#include "world/modpack_fixture.h"

#include <cctype>
#include <optional>
#include <string_view>

#include "core/constants.h"
#include "game/mod_list.h"
#include "net/hashing.h"
#include "support/zip_writer.h"

namespace {

// A path segment as a strict server takes it: only the characters RFC 3986 allows there, and "%"
// only before two hexadecimal digits; nothing for anything else (a 400 reply).
std::optional<std::string> decode_strict_segment(std::string_view raw) {
    // Gives -1 for any character that is not a hexadecimal digit, which the caller treats as a
    // rejected segment.
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '%') {
            // Two characters must follow the "%": for "a%4" (size 3, i = 1), 1 + 2 >= 3 rejects
            // it.
            if (i + 2 >= raw.size()) return std::nullopt;
            const int high = hex(raw[i + 1]), low = hex(raw[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            // For example "%5B" gives 5 * 16 + 11 = 91, the character "[".
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else if (std::isalnum(static_cast<unsigned char>(c)) || std::string_view("-._~!$&'()*+,;=:@").find(c) != std::string_view::npos) {
            out += c;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace

std::string ModPackFixture::content_host() { return split_url(std::string(velmoran::kContentHost)).first; }

ModPackFixture::ModPackFixture(World& world, std::string host)
    : world_(world), host_(std::move(host)), shared_(std::make_shared<Shared>()) {
    // The lambdas capture the shared pointer rather than this, so the state they read lives as
    // long as the routes hold it.
    world_.route(host_, "GET", "/modpack/mods.json", [shared = shared_](const WorldRequest&) {
        std::lock_guard g(shared->mutex);
        return shared->list;
    });
    world_.route(host_, "GET", "/modpack/mods/*", [shared = shared_](const WorldRequest& r) {
        std::lock_guard g(shared->mutex);
        // Served by name: the launcher's escaping is what is tested, so the world decodes on its own.
        const auto name = decode_strict_segment(std::string_view(r.path).substr(std::string("/modpack/mods/").size()));
        if (!name) return WorldReply{400, "", "text/plain", {}};
        auto it = shared->files.find(*name);
        if (it == shared->files.end()) return WorldReply{404, "", "text/plain", {}};
        WorldReply reply = WorldReply::bytes(it->second.bytes, "application/java-archive");
        // Any method other than HEAD gets the body unchanged; only HEAD consults the stored
        // HeadLength.
        if (r.method != "HEAD") return reply;
        switch (it->second.head.kind) {
        case HeadLength::Kind::Exact: break;
        case HeadLength::Kind::None: reply.chunked = true; break;
        case HeadLength::Kind::Raw:
            // The server puts our value first; the client reads the first "content-length".
            reply.headers.emplace_back("Content-Length", it->second.head.raw);
            reply.chunked = true;
            break;
        }
        return reply;
    });
}

void ModPackFixture::publish_document(Json document) {
    std::lock_guard g(shared_->mutex);
    // last_list keeps the latest document so set_overrides can add or drop "overrides" on it
    // later.
    shared_->last_list = document;
    shared_->list = WorldReply::json(200, dump_compact(document));
}

void ModPackFixture::publish(const std::vector<PackMod>& mods) {
    Json files = Json::array(), sizes = Json::object(), hashes = Json::object();
    for (const auto& mod : mods) {
        files.push_back(mod.name);
        // A mod with list_size or list_hash false still appears in "files" and is still served;
        // only its entry in "sizes" or "hashes" is left out.
        if (mod.list_size) sizes[mod.name] = mod.bytes.size();
        if (mod.list_hash) hashes[mod.name] = sha256_hex(mod.bytes);
        serve_mod(mod.name, mod.bytes);
    }
    Json document = {{"files", files}, {"sizes", sizes}, {"hashes", hashes}};
    {
        std::lock_guard g(shared_->mutex);
        // Overrides set before this call are carried into every new object list.
        if (shared_->overrides) document["overrides"] = *shared_->overrides;
    }
    publish_document(std::move(document));
}

void ModPackFixture::publish_array(const std::vector<std::string>& names) {
    // The array form carries no sizes, hashes or overrides and serves no mod files.
    Json document = Json::array();
    for (const auto& name : names) document.push_back(name);
    publish_document(std::move(document));
}

void ModPackFixture::list_reply(int status, std::string body) {
    std::lock_guard g(shared_->mutex);
    // last_list is left as it was, so a later set_overrides rebuilds from the last published
    // document and replaces this reply.
    shared_->list = WorldReply{status, std::move(body), "application/json", {}};
}

void ModPackFixture::set_overrides(std::optional<Json> overrides) {
    std::lock_guard g(shared_->mutex);
    shared_->overrides = std::move(overrides);
    // After publish_array or with nothing published, last_list is not an object, so set_overrides
    // starts from {"files": []} and the earlier names are dropped.
    if (!shared_->last_list.is_object()) shared_->last_list = {{"files", Json::array()}};
    if (shared_->overrides)
        shared_->last_list["overrides"] = *shared_->overrides;
    else
        shared_->last_list.erase("overrides");
    shared_->list = WorldReply::json(200, dump_compact(shared_->last_list));
}

void ModPackFixture::serve_mod(const std::string& name, std::string bytes, HeadLength head) {
    std::lock_guard g(shared_->mutex);
    // Serving a name again replaces its bytes and HEAD behaviour.
    shared_->files[name] = ModFile{std::move(bytes), std::move(head)};
}

void ModPackFixture::remove_mod(const std::string& name) {
    std::lock_guard g(shared_->mutex);
    shared_->files.erase(name);
}

std::string ModPackFixture::serve_overrides(const std::string& path, std::string zip) {
    // The hash is taken before the archive is moved into the world.
    std::string hash = sha256_hex(zip);
    world_.serve_bytes(host_, "/modpack/" + path, std::move(zip), "application/zip");
    return hash;
}

std::vector<WorldRequest> ModPackFixture::requests(const std::string& path_prefix) const {
    std::vector<WorldRequest> out;
    for (auto& r : world_.requests())
        if (r.host == host_ && r.path.starts_with(path_prefix)) out.push_back(std::move(r));
    return out;
}

std::string overrides_archive(const std::string& tag) {
    return make_zip({
        {"config/a.toml", "a = \"" + tag + "\"\n"},
        {"kubejs/server_scripts/b.js", "// " + tag + "\n"},
        {"defaultconfigs/c.toml", "c = \"" + tag + "\"\n"},
        {"../evil.txt", "outside " + tag},
    });
}
