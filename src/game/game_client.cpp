#include "game/game_client.h"

#include <unordered_set>
#include <utility>
#include <vector>

#include "core/constants.h"
#include "core/file_io.h"
#include "core/safe_path.h"
#include "game/legacy_assets.h"
#include "game/rules.h"
#include "game/version_json.h"
#include "game/version_paths.h"
#include "net/download_pool.h"
#include "net/fetch.h"
#include "net/file_checks.h"
#include "net/http_client.h"
#include "net/progress.h"
#include "net/proxy_url.h"
#include "net/zip_extract.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

bool is_success(long status) { return status >= 200 && status <= 299; }

bool is_sha1_hex(const std::string& text) {
    return text.size() == 40 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// The document as the server sends it: the mirror first; the direct reply is taken whatever its
// status (the reader then says what is wrong with it).
Result<std::string> fetch_version_document(const std::string& url) {
    auto client = HttpClient::make({.request_timeout = 30s, .connect_timeout = 15s, .max_body_bytes = kLargeDocumentBytes});
    if (!client) return fail(std::move(client.error()));
    auto first = client->send({.url = proxy_url(url), .user_agent = true});
    if (first && is_success(first->status)) return std::move(first->body);
    auto second = client->send({.url = url, .user_agent = true});
    if (!second) return fail(std::move(second.error()));
    return std::move(second->body);
}

// The version document from disk, or fetched, checked and written when it is missing or no longer
// reads: a broken file must not block every later launch.
Result<VersionJson> load_version_document(const VersionPaths& paths, const std::string& url) {
    if (file_is_complete(paths.json, std::nullopt)) {
        auto bytes = read_whole_file(paths.json);
        if (!bytes) return fail(std::move(bytes.error()));
        if (auto cached = read_version_json(*bytes)) return cached;
        std::error_code ec;
        fs::remove(paths.json, ec);
    }
    auto body = fetch_version_document(url);
    if (!body) return fail(std::move(body.error()));
    auto version = read_version_json(*body);
    if (!version) return fail(std::move(version.error()));
    if (auto written = write_file_atomic(paths.json, *body); !written) return fail(std::move(written.error()));
    return version;
}

std::string library_path_refused(const std::string& path) { return "недопустимый путь библиотеки: " + path; }

struct ClientTasks {
    std::vector<DownloadTask> downloads;
    std::vector<fs::path> native_archives;
};

Result<ClientTasks> client_tasks(const VersionJson& version, const VersionPaths& paths, const PlatformProfile& profile) {
    ClientTasks out;
    for (const LibEntry& lib : version.libraries) {
        if (!rules_allow(lib.rules, profile.name) || !lib.downloads) continue;
        if (const auto& artifact = lib.downloads->artifact; artifact && artifact->url) {
            const std::string name = artifact->path.value_or("");
            auto dest = safe_join(paths.libraries, name);
            if (!dest) return fail(library_path_refused(name));
            out.downloads.push_back({*artifact->url, *dest, artifact->sha1, artifact->size});
        }
        if (!lib.downloads->classifiers) continue;
        auto native = lib.downloads->classifiers->find(std::string(profile.natives_classifier));
        if (native == lib.downloads->classifiers->end() || !native->second.url) continue;
        const std::string name = native->second.path.value_or("");
        auto relative = safe_relative(name);
        if (!relative || !relative->has_filename()) return fail(library_path_refused(name));
        fs::path dest = paths.natives / relative->filename();
        out.downloads.push_back({*native->second.url, dest, native->second.sha1, native->second.size});
        out.native_archives.push_back(std::move(dest));
    }
    if (version.downloads) {
        const LibArtifact& client = version.downloads->client;
        out.downloads.push_back({client.url.value_or(""), paths.jar, client.sha1, client.size});
    }
    return out;
}

std::uint64_t known_bytes(const std::vector<DownloadTask>& tasks) {
    std::uint64_t total = 0;
    for (const auto& t : tasks) total += t.size.value_or(0);
    return total;
}

// The hash becomes two folder names: nothing but 40 hexadecimal digits may.
template <class J>
std::string object_hash(const J& object) {
    if (!object.is_object()) return {};
    auto h = object.find("hash");
    return h != object.end() && h->is_string() ? h->template get<std::string>() : std::string();
}

// A usable index: an object whose "objects" is an object of entries with usable hashes.
template <class J>
bool is_asset_index(const J& index) {
    if (!index.is_object()) return false;
    auto objects = index.find("objects");
    if (objects == index.end() || !objects->is_object()) return false;
    for (const auto& object : *objects)
        if (!is_sha1_hex(object_hash(object))) return false;
    return true;
}

// The index from disk, or fetched, checked and written in compact form with its members sorted. A
// cached file that is no longer a usable index is removed and fetched once.
Result<nlohmann::json> load_asset_index(const fs::path& file, const std::string& url) {
    if (file_is_complete(file, std::nullopt)) {
        auto bytes = read_whole_file(file);
        if (!bytes) return fail(std::move(bytes.error()));
        try {
            auto cached = nlohmann::json::parse(*bytes);
            if (is_asset_index(cached)) return cached;
        } catch (const nlohmann::json::exception&) {
        }
        std::error_code ec;
        fs::remove(file, ec);
    }
    auto fetched = fetch_json(url);
    if (!fetched) return fail(std::move(fetched.error()));
    if (!is_asset_index(*fetched)) return fail(kBadAssetIndex);
    // Sorted members (std::map, byte order): the file's form and the task order both follow it.
    nlohmann::json sorted = nlohmann::json::parse(fetched->dump(-1, ' ', false, Json::error_handler_t::replace));
    if (auto written = write_file_atomic(file, sorted.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        !written)
        return fail(std::move(written.error()));
    return sorted;
}

struct LegacyEntry {
    fs::path source;
    fs::path target;
};

Status ensure_assets(const AppHandle& app, const VersionJson& version, const VersionPaths& paths) {
    emit_progress(*app, "assets", 0, 1, 0);
    const std::string url = swap_meta_host(version.assetIndex->url);
    const fs::path assets = paths.game_dir / "assets";
    const fs::path indexes = assets / "indexes";
    std::error_code ec;
    fs::create_directories(indexes, ec);
    if (ec) return fail(ec.message());

    const std::string asset_id = version.assets.value_or("legacy");
    if (!is_valid_version_id(asset_id)) return fail(kBadAssetIndex);
    auto index = load_asset_index(indexes / (asset_id + ".json"), url);
    if (!index) return fail(std::move(index.error()));

    std::vector<DownloadTask> tasks;
    std::unordered_set<std::string> queued;  // hashes: an object's path is made of its hash
    std::vector<LegacyEntry> legacy;
    for (const auto& [name, object] : (*index)["objects"].items()) {
        const std::string hash = object_hash(object);  // checked by load_asset_index
        std::optional<std::uint64_t> size;
        if (auto s = object.find("size"); s != object.end() && s->is_number_unsigned()) size = s->get<std::uint64_t>();
        const std::string hh = hash.substr(0, 2);
        const fs::path source = assets / "objects" / hh / hash;
        // Objects sharing a hash are one file: fetched once, counted once.
        if (queued.insert(hash).second)
            tasks.push_back({"https://" + std::string(velmoran::kAssetHost) + "/" + hh + "/" + hash, source, hash, size});
        // A name that would lead out of the legacy folder gets no legacy entry.
        if (auto relative = safe_relative(name)) legacy.push_back({source, paths.legacy_assets / *relative});
    }

    emit_progress(*app, "assets", 0, known_bytes(tasks), 0);
    if (auto got = download_all(app, "assets", std::move(tasks), 20); !got) return got;
    for (const auto& entry : legacy) place_legacy_asset(entry.source, entry.target);
    return {};
}

}  // namespace

std::string version_not_found(const std::string& id) { return "версия " + id + " не найдена в манифесте"; }

std::string version_manifest_url() {
    return "https://" + std::string(velmoran::kLauncherMetaHost) + "/mc/game/version_manifest_v2.json";
}

std::string swap_meta_host(std::string url) {
    const std::string_view from = velmoran::kPistonMetaHost;
    const std::string_view to = velmoran::kLauncherMetaHost;
    for (auto at = url.find(from); at != std::string::npos; at = url.find(from, at + to.size()))
        url.replace(at, from.size(), to);
    return url;
}

Status ensure_client(const AppHandle& app, const fs::path& game_dir, const std::string& id) {
    // The id becomes a folder name below the game folder; one that would be anything else is
    // answered as the manifest would answer it.
    if (!is_valid_version_id(id)) return fail(version_not_found(id));
    const PlatformProfile& profile = app->profile;
    const VersionPaths paths = version_paths(game_dir, id, profile);
    std::error_code ec;
    fs::create_directories(paths.json.parent_path(), ec);
    if (ec) return fail(ec.message());

    emit_progress(*app, "manifest", 0, 1, 0);
    auto manifest = fetch_json(version_manifest_url());
    if (!manifest) return fail(std::move(manifest.error()));
    if (!manifest->is_object() || !manifest->contains("versions") || !(*manifest)["versions"].is_array())
        return fail(kBadManifest);
    const Json* entry = nullptr;
    for (const Json& v : (*manifest)["versions"]) {
        if (!v.is_object()) continue;
        auto vid = v.find("id");
        if (vid != v.end() && vid->is_string() && vid->get<std::string>() == id) {
            entry = &v;
            break;
        }
    }
    if (!entry) return fail(version_not_found(id));
    auto url = entry->find("url");
    if (url == entry->end() || !url->is_string()) return fail(kNoVersionUrl);

    auto version = load_version_document(paths, swap_meta_host(url->get<std::string>()));
    if (!version) return fail(std::move(version.error()));

    auto tasks = client_tasks(*version, paths, profile);
    if (!tasks) return fail(std::move(tasks.error()));
    emit_progress(*app, "libraries", 0, known_bytes(tasks->downloads), 0);
    if (auto got = download_all(app, "libraries", std::move(tasks->downloads), 12); !got) return got;

    for (const fs::path& archive : tasks->native_archives) {
        if (!file_is_complete(archive, std::nullopt)) continue;
        if (auto unpacked = extract_zip(archive, paths.natives); !unpacked) return unpacked;
    }

    if (!version->assetIndex) return {};
    return ensure_assets(app, *version, paths);
}
