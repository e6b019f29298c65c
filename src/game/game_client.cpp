#include "game/game_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/constants.h"
#include "core/file_io.h"
#include "core/json.h"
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

// Writes a fetched document; the error names the file.
Status write_document(const fs::path& file, std::string_view bytes) {
    if (auto written = write_file_atomic(file, bytes); !written)
        return fail(file.string() + ": " + written.error());
    return {};
}

// The version document from disk, or fetched, checked and written when it is missing or damaged (it
// cannot be read or does not parse): a broken file must not block every later launch.
Result<VersionJson> load_version_document(const VersionPaths& paths, const std::string& url) {
    auto cached = read_downloaded(paths.json, read_version_json);
    if (!cached) return fail(std::move(cached.error()));
    if (*cached) return std::move(**cached);
    auto body = fetch_version_document(url);
    if (!body) return fail(std::move(body.error()));
    auto version = read_version_json(*body);
    if (!version) return fail(std::move(version.error()));
    if (auto written = write_document(paths.json, *body); !written) return fail(std::move(written.error()));
    return version;
}

std::string library_path_refused(const std::string& path) { return "недопустимый путь библиотеки: " + path; }

struct ClientTasks {
    std::vector<DownloadTask> downloads;
    std::vector<DownloadTask> native_archives;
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
        out.native_archives.push_back(out.downloads.back());
    }
    if (version.downloads) {
        const LibArtifact& client = version.downloads->client;
        out.downloads.push_back({client.url.value_or(""), paths.jar, client.sha1, client.size});
    }
    return out;
}

// A natives archive that does not unpack because it is damaged on disk (yet of its listed size) is
// fetched once more, as a broken version document is: otherwise it would fail every later launch. One
// that reads whole failed at the destination (a folder with something in it at a native's name): the
// archive is kept and the failure, naming the archive and the file, is the launch's. What still fails
// names the archive (as every unpacking failure does).
Status unpack_natives(const AppHandle& app, const DownloadTask& archive, const fs::path& natives) {
    if (!file_is_complete(archive.path, std::nullopt)) return {};
    auto unpacked = extract_zip(archive.path, natives);
    if (unpacked || check_zip(archive.path)) return unpacked;
    std::error_code ec;
    fs::remove(archive.path, ec);
    if (auto got = download_all(app, "libraries", {archive}, 1); !got) return got;
    return extract_zip(archive.path, natives);
}

std::uint64_t known_bytes(const std::vector<DownloadTask>& tasks) {
    std::uint64_t total = 0;
    for (const auto& t : tasks) total += t.size.value_or(0);
    return total;
}

// The index from disk, or fetched, checked and written in compact form with its members sorted. A
// cached file that is damaged (it cannot be read or is no usable index) is removed and fetched once.
Result<nlohmann::json> load_asset_index(const fs::path& file, const std::string& url) {
    auto cached = read_downloaded(file, read_asset_index);
    if (!cached) return fail(std::move(cached.error()));
    if (*cached) return std::move(**cached);
    auto fetched = fetch_json(url);
    if (!fetched) return fail(std::move(fetched.error()));
    if (!is_asset_index(*fetched)) return fail(kBadAssetIndex);
    // Sorted members (std::map, byte order): the file's form and the task order both follow it.
    nlohmann::json sorted = nlohmann::json::parse(fetched->dump(-1, ' ', false, Json::error_handler_t::replace));
    if (auto written =
            write_document(file, sorted.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        !written)
        return fail(std::move(written.error()));
    return sorted;
}

// One object of the index, once per hash: objects sharing a hash are one file, fetched and counted once.
struct AssetObject {
    std::string hash;
    std::optional<std::uint64_t> size;
};

// The index's objects as the objects folder holds them, each looked at with one status call and one
// access check made relative to its "hh" folder (the path is not walked again for every object).
struct ObjectsState {
    bool complete = true;  // every object there, readable, with its listed size where it has one
    std::string identity;  // device, inode, size and modification time of each: the legacy stamp's input
};

template <class T>
void append_raw(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

struct DirFd {
    int fd = -1;
    explicit DirFd(int f) : fd(f) {}
    DirFd(DirFd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
    DirFd& operator=(DirFd&&) = delete;
    ~DirFd() {
        if (fd >= 0) ::close(fd);
    }
};

ObjectsState look_at_objects(const fs::path& objects_dir, const std::vector<AssetObject>& objects) {
    ObjectsState out;
    out.identity.reserve(objects.size() * 40);
    const DirFd root(::open(objects_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::unordered_map<std::string, DirFd> folders;
    for (const AssetObject& object : objects) {
        const std::string hh = object.hash.substr(0, 2);
        auto folder = folders.find(hh);
        if (folder == folders.end()) {
            const int fd = root.fd < 0 ? -1 : ::openat(root.fd, hh.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            folder = folders.emplace(hh, DirFd(fd)).first;
        }
        // As file_is_complete: links followed; a regular file this user can read, of its size when
        // the index gives one.
        struct stat st {};
        const bool there = folder->second.fd >= 0 && ::fstatat(folder->second.fd, object.hash.c_str(), &st, 0) == 0;
        if (!there || !S_ISREG(st.st_mode) || (object.size && static_cast<std::uint64_t>(st.st_size) != *object.size) ||
            ::faccessat(folder->second.fd, object.hash.c_str(), R_OK, AT_EACCESS) != 0)
            out.complete = false;
        if (!there) {
            out.identity.push_back('-');
            continue;
        }
        append_raw(out.identity, st.st_dev);
        append_raw(out.identity, st.st_ino);
        append_raw(out.identity, st.st_size);
        append_raw(out.identity, st.st_mtim.tv_sec);
        append_raw(out.identity, st.st_mtim.tv_nsec);
    }
    return out;
}

// A name of the index as a legacy name: as it stands when it is already plain ("a/b.ogg"), else in the
// form safe_relative gives it; nothing when it would lead out of the legacy folder.
std::optional<std::string> legacy_name(std::string_view name) {
    bool plain = !name.empty() && name.find_first_of(std::string_view("\\\0:", 3)) == std::string_view::npos;
    for (std::size_t start = 0; plain && start <= name.size();) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        plain = !part.empty() && part != "." && part != "..";
        start = end + 1;
    }
    if (plain) return std::string(name);
    auto relative = safe_relative(name);
    if (!relative) return std::nullopt;
    return relative->generic_string();
}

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

    // Walked as text: paths are made only for what has to be fetched or placed.
    std::vector<AssetObject> objects;
    std::unordered_set<std::string_view> queued;  // hashes, pointing into the index
    std::vector<LegacyName> legacy;
    std::uint64_t total = 0;
    for (const auto& [name, object] : (*index)["objects"].items()) {
        const std::string& hash = object.at("hash").get_ref<const std::string&>();  // checked by load_asset_index
        std::optional<std::uint64_t> size;
        if (auto s = object.find("size"); s != object.end() && s->is_number_unsigned()) size = s->get<std::uint64_t>();
        if (queued.insert(hash).second) {
            objects.push_back({hash, size});
            total += size.value_or(0);
        }
        // A name that would lead out of the legacy folder gets no legacy entry.
        if (auto relative = legacy_name(name)) legacy.push_back({std::move(*relative), hash.substr(0, 2) + "/" + hash});
    }

    emit_progress(*app, "assets", 0, total, 0);
    const fs::path objects_dir = assets / "objects";
    ObjectsState state = look_at_objects(objects_dir, objects);
    if (state.complete) {
        // What download_all reports for a list it finds complete.
        emit_progress(*app, "assets", total, total, 0);
    } else {
        std::vector<DownloadTask> tasks;
        tasks.reserve(objects.size());
        for (const auto& [hash, size] : objects) {
            const std::string hh = hash.substr(0, 2);
            tasks.push_back({"https://" + std::string(velmoran::kAssetHost) + "/" + hh + "/" + hash, objects_dir / hh / hash,
                             hash, size});
        }
        if (auto got = download_all(app, "assets", std::move(tasks), 20); !got) return got;
        state = look_at_objects(objects_dir, objects);
    }
    place_legacy_assets(objects_dir, paths.legacy_assets, legacy, state.identity, assets / "virtual" / "legacy.stamp");
    return {};
}

}  // namespace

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
    auto url = version_document_url(*manifest, id);
    if (!url) return fail(std::move(url.error()));

    auto version = load_version_document(paths, swap_meta_host(*url));
    if (!version) return fail(std::move(version.error()));

    auto tasks = client_tasks(*version, paths, profile);
    if (!tasks) return fail(std::move(tasks.error()));
    emit_progress(*app, "libraries", 0, known_bytes(tasks->downloads), 0);
    if (auto got = download_all(app, "libraries", std::move(tasks->downloads), 12); !got) return got;

    for (const DownloadTask& archive : tasks->native_archives)
        if (auto unpacked = unpack_natives(app, archive, paths.natives); !unpacked) return unpacked;

    if (!version->assetIndex) return {};
    return ensure_assets(app, *version, paths);
}
