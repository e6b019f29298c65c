#include "game/neoforge_install.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <system_error>
#include <vector>

#include "core/atomic_file.h"
#include "core/constants.h"
#include "core/file_io.h"
#include "core/read_back.h"
#include "core/safe_path.h"
#include "core/text.h"
#include "game/java_runtime.h"
#include "game/mod_sync.h"
#include "game/overrides_sync.h"
#include "game/rules.h"
#include "game/version_json.h"
#include "net/download_file.h"
#include "net/download_pool.h"
#include "net/fetch.h"
#include "net/file_checks.h"
#include "net/progress.h"
#include "net/proxy_url.h"
#include "net/zip_extract.h"
#include "platform/process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr unsigned kLoaderLibWorkers = 6;
constexpr std::string_view kLauncherProfiles = R"({"profiles":{},"settings":{"version":3}})";

bool entry_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// Written beside a loader's version document once everything its install put down is on disk: the
// bundle unpacked whole, or the installer's output and the libraries fetched after it. Installs put
// their files in place in groups, so the document and the client jar may stand long before the rest;
// only this record says the rest is there too. It goes before an install starts.
constexpr std::string_view kInstalledRecord = ".velmoran-installed";

constexpr ReadBackLimit kInstalledRecordLimit{"файл «.velmoran-installed»", kWholeFileMaxBytes};

fs::path installed_record(const fs::path& game_dir, const std::string& version) {
    return game_dir / "versions" / version / std::string(kInstalledRecord);
}

struct LoaderMarkers {
    fs::path document;
    fs::path client_jar;
    fs::path record;
    // Both there and the document reads (the record, not the jar, says that an install of ours made
    // them). A damaged document (cut short by a full disk or a killed install, or no longer a file
    // that can be read) is removed and the loader installed again, rather than met at every launch;
    // the install then writes a new file, never into what stood there.
    bool usable() const {
        auto read = read_downloaded(document, read_version_json);
        return read && *read && entry_exists(client_jar);
    }
    // Usable, and their install complete: the record is one the launcher can read (a folder or an
    // unreadable file at its name was not written by a finished install).
    bool installed() const { return usable() && read_whole_file(record).has_value(); }
};

LoaderMarkers markers(const fs::path& game_dir) {
    const std::string id(kLoaderId);
    return {game_dir / "versions" / id / (id + ".json"),
            game_dir / "libraries" / "net" / "neoforged" / "neoforge" / std::string(kLoaderVersion) /
                (id + "-client.jar"),
            installed_record(game_dir, id)};
}

// The error names the file.
Status write_named(const fs::path& file, std::string_view bytes) {
    if (auto written = write_file_atomic(file, bytes); !written) return fail(file.string() + ": " + written.error());
    return {};
}

// Removes a file whose going must outlast a power loss; nothing there is no failure, a folder with
// something in it is one, naming the path.
Status remove_durably(const fs::path& file) {
    std::error_code ec;
    if (fs::remove(file, ec))
        sync_folder(file.parent_path());
    else if (ec && ec != std::errc::no_such_file_or_directory)
        return fail(file.string() + ": " + ec.message());
    return {};
}

// Records an install of `version` as complete. What the installer wrote went through no flush of ours:
// the game folder's file system is flushed first, so that after a power loss the record never stands
// without what it vouches for (the unpacked and downloaded files are durable already).
Status record_installed(const fs::path& game_dir, const std::string& version, bool flush_whole) {
    if (flush_whole)
        if (auto flushed = flush_file_system(game_dir); !flushed) return flushed;
    return write_record(installed_record(game_dir, version), std::string(version) + "\n", kInstalledRecordLimit);
}

// A published checksum file: the hex digest, possibly followed by a file name.
std::optional<std::string> read_checksum(std::string_view text, std::size_t length) {
    auto words = split_ws(text);
    if (words.empty() || words.front().size() != length) return std::nullopt;
    std::string digest = ascii_lower(words.front());
    if (!std::ranges::all_of(digest, [](unsigned char c) { return std::isxdigit(c); })) return std::nullopt;
    return digest;
}

// The checksum NeoForge publishes beside the installer (SHA-256, else SHA-1), asked for the way the
// jar itself is: the mirror first, the repository second.
Result<std::string> published_checksum(HttpClient& client, const std::string& jar_url) {
    std::string last_error;
    for (auto [suffix, length] : {std::pair{".sha256", 64}, std::pair{".sha1", 40}}) {
        const std::string url = jar_url + suffix;
        const std::string mirror = proxy_url(url);
        auto body = fetch_bytes(client, mirror, std::nullopt);
        if (!body && mirror != url) body = fetch_bytes(client, url, std::nullopt);
        if (!body) {
            last_error = body.error();
            continue;
        }
        if (auto digest = read_checksum(*body, static_cast<std::size_t>(length))) return *digest;
        last_error = "unreadable checksum at " + url;
    }
    return fail("no published checksum for " + jar_url + ": " + last_error);
}

// Step 7: the installer jar, kept only when it matches its published checksum; we are about to run it.
Status download_installer(const fs::path& dest) {
    const std::string url = neoforge_installer_url();
    // The cap bounds the checksum files held in memory; the jar itself streams to disk.
    auto client = HttpClient::make({.request_timeout = 120s, .connect_timeout = 15s, .max_body_bytes = 64u << 10});
    if (!client) return fail(client.error());
    auto checksum = published_checksum(*client, url);
    std::optional<std::string> error;
    if (!checksum)
        error = checksum.error();
    else if (auto fetched = download_file(*client, url, dest, *checksum); !fetched)
        error = fetched.error();
    if (!error) return {};
    std::error_code ec;
    fs::remove(dest, ec);  // never leave an unchecked jar where a later run might start it
    return fail(*error);
}

// Step 10: the version the installer created. The exact loader id wins when its document is there;
// otherwise the first listed folder whose name has "forge" in it and whose document exists.
std::optional<std::string> find_installed_version(const fs::path& game_dir) {
    const fs::path versions = game_dir / "versions";
    auto has_document = [&](const std::string& name) { return entry_exists(versions / name / (name + ".json")); };
    if (has_document(std::string(kLoaderId))) return std::string(kLoaderId);
    std::error_code ec;
    fs::directory_iterator it(versions, ec), end;
    if (ec) return std::nullopt;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        if (name.find("forge") != std::string::npos && has_document(name)) return name;
    }
    return std::nullopt;
}

// What a loader document lists against the game folder (step 11): the libraries to fetch through the
// pool, and the first listed without an address that is not in place. Such a file (the client jar
// among them) is the installer's to make: no download can bring it, so it sends a bundle's install to
// the installer and fails an installer's install, never a Play after it. Looked at after the bundle
// too: its document may list libraries it did not bring, and an install is recorded only once every
// one of them is there.
struct LoaderLibraries {
    std::vector<DownloadTask> fetch;
    std::optional<fs::path> unmade;
};

Result<LoaderLibraries> loader_libraries(const AppHandle& app, const fs::path& game_dir, const std::string& version) {
    const fs::path file = game_dir / "versions" / version / (version + ".json");
    auto bytes = read_whole_file(file);
    if (!bytes) return fail(file.string() + ": " + bytes.error());
    auto document = read_version_json(*bytes);
    if (!document) return fail(file.string() + ": " + document.error());

    const fs::path libraries = game_dir / "libraries";
    LoaderLibraries out;
    for (const LibEntry& library : document->libraries) {
        if (!rules_allow(library.rules, app->profile.name)) continue;
        if (!library.downloads || !library.downloads->artifact) continue;
        const LibArtifact& artifact = *library.downloads->artifact;
        // A path that is missing, absolute or climbs out of "libraries" gives no place to write to.
        if (!artifact.path) continue;
        auto dest = safe_join(libraries, *artifact.path);
        if (!dest || *dest == libraries) continue;
        if (file_is_complete(*dest, artifact.size)) continue;
        if (!artifact.url || artifact.url->empty()) {
            if (!out.unmade) out.unmade = *dest;
            continue;
        }
        out.fetch.push_back({*artifact.url, *dest, artifact.sha1, artifact.size});
    }
    return out;
}

Status fetch_loader_libraries(const AppHandle& app, std::vector<DownloadTask> tasks) {
    if (tasks.empty()) return {};
    std::uint64_t total = 0;
    for (const auto& t : tasks) total += t.size.value_or(0);
    emit_progress(*app, "neoforge-libs", 0, total, 0);
    return download_all(app, "neoforge-libs", std::move(tasks), kLoaderLibWorkers);
}

// Steps 7 to 11. The loader's version id, or an error text.
Result<std::string> install_with_installer(const AppHandle& app, const fs::path& game_dir, const fs::path& java) {
    const fs::path installer = game_dir / "neoforge-installer.jar";
    // Our name: what stands there and is no file the launcher can read goes; a folder with something
    // in it ends the install with its path.
    if (auto cleared = discard_unusable(installer); !cleared) return fail(cleared.error());
    if (auto fetched = download_installer(installer); !fetched) return fail(fetched.error());
    emit_progress(*app, "neoforge", 1, 2, 0);

    std::error_code ec;
    const fs::path installer_full = fs::absolute(installer, ec);
    const fs::path game_full = fs::absolute(game_dir, ec);
    // A runtime that the system refuses to start is installed again once (the failure names the program).
    std::optional<ProcessOutput> run;
    auto started = start_with_runtime(app, game_dir, java, [&]() -> Status {
        // It dies with the launcher: killed, the launcher leaves nothing that goes on writing into
        // the game folder while the next Play looks at it.
        auto done = run_process({.argv = {java.string(), "-Xmx2G", "-jar", installer_full.string(),
                                          "--installClient", game_full.string()},
                                 .ends_with_parent = true});
        if (!done) return fail(std::move(done.error()));
        run = std::move(*done);
        return {};
    });
    if (!started) return fail("NeoForge installer: " + started.error());
    fs::remove(installer, ec);
    if (run->exit.code != 0) return fail("NeoForge installer error: " + installer_error_excerpt(run->err));

    auto version = find_installed_version(game_dir);
    if (!version) return fail("NeoForge не создал версию");
    auto libraries = loader_libraries(app, game_dir, *version);
    if (!libraries) return fail(libraries.error());
    if (libraries->unmade) return fail(libraries->unmade->string() + ": NeoForge не создал этот файл");
    if (auto fetched = fetch_loader_libraries(app, std::move(libraries->fetch)); !fetched) return fail(fetched.error());
    emit_progress(*app, "neoforge", 2, 2, 0);
    if (auto recorded = record_installed(game_dir, *version, true); !recorded) return fail(recorded.error());
    return *version;
}

// Steps 3 to 11: the loader id once something installed it.
Result<std::string> install_loader(const AppHandle& app, const fs::path& game_dir, const fs::path& java) {
    emit_progress(*app, "neoforge", 0, 1, 0);
    const fs::path profiles = game_dir / "launcher_profiles.json";
    if (!entry_exists(profiles)) {
        std::error_code ec;
        fs::create_directories(game_dir, ec);
        if (auto written = write_named(profiles, kLauncherProfiles); !written) return fail(written.error());
    }
    // What this install puts down is not complete until it says so, whatever stood before.
    const LoaderMarkers loader = markers(game_dir);
    if (auto removed = remove_durably(loader.record); !removed) return fail(removed.error());

    // An installer jar a killed run left behind is of no use: a run that needs one fetches it again.
    std::error_code ec;
    fs::remove(game_dir / "neoforge-installer.jar", ec);
    // Nor is a client jar that stands before this install evidence of anything: an installer run that
    // was killed or failed part-way leaves one cut short. Only the bundle or an installer run of this
    // install puts one back. One that stood tells of an earlier install, whose files the bundle may
    // not bring again and an installer wrote through no flush of ours.
    const bool jar_before = entry_exists(loader.client_jar);
    if (auto removed = remove_durably(loader.client_jar); !removed) return fail(removed.error());

    // The maker's bundle: any trouble with it only means the installer has to do the work; but what
    // stands at its name and cannot be cleared would send every install there, so it ends this one.
    const fs::path bundle = game_dir / "neoforge-bundle.zip";
    if (auto cleared = discard_unusable(bundle); !cleared) return fail(cleared.error());
    std::optional<std::string> unpack_error;
    if (download_url(std::string(velmoran::kContentHost) + "/modpack/neoforge-" + std::string(kLoaderVersion) + ".zip",
                     bundle)) {
        Status extracted = extract_zip(bundle, game_dir);
        if (!extracted) unpack_error = std::move(extracted.error());
        fs::remove(bundle, ec);
        // Unpacked whole, and durable: every group of the unpacking was flushed before it was renamed.
        // The client jar is the bundle's (none stood before it). The libraries its document lists
        // and the bundle did not bring are fetched before the install is recorded; one that no
        // address brings is the installer's to make.
        if (extracted && loader.usable()) {
            const std::string id(kLoaderId);
            auto libraries = loader_libraries(app, game_dir, id);
            if (!libraries) return fail(libraries.error());
            if (!libraries->unmade) {
                if (auto fetched = fetch_loader_libraries(app, std::move(libraries->fetch)); !fetched)
                    return fail(fetched.error());
                if (auto recorded = record_installed(game_dir, id, jar_before); !recorded) return fail(recorded.error());
                return id;
            }
        }
    }
    auto installed = install_with_installer(app, game_dir, java);
    // A bundle that was there but did not unpack (a full disk, a damaged entry) is the first fault: its
    // own text names the file and the cause, where the installer's would only tell what failed after.
    if (!installed && unpack_error) return fail(std::move(*unpack_error));
    return installed;
}

}  // namespace

std::string neoforge_installer_url() {
    const std::string version(kLoaderVersion);
    return "https://" + std::string(velmoran::kNeoForgeMavenHost) + "/releases/net/neoforged/neoforge/" + version +
           "/neoforge-" + version + "-installer.jar";
}

std::string installer_error_excerpt(std::string_view stderr_bytes, std::size_t limit) {
    std::string text = to_valid_utf8(stderr_bytes);
    if (text.size() <= limit) return text;
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // back to a character start
    text.resize(cut);
    return text;
}

Result<std::string> ensure_neoforge(const AppHandle& app, const fs::path& game_dir, const fs::path& java) {
    std::string loader(kLoaderId);
    if (!markers(game_dir).installed()) {
        auto installed = install_loader(app, game_dir, java);
        if (!installed) return installed;
        loader = *installed;
    }
    // The overrides only after the mod pack is in place: they configure those mods.
    if (auto mods = ensure_mods(app, game_dir); !mods) return fail(mods.error());
    if (auto overrides = ensure_overrides(app, game_dir); !overrides) return fail(overrides.error());
    return loader;
}
