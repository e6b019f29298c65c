#include "game/mod_sync.h"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "core/constants.h"
#include "core/file_io.h"
#include "core/game_dir.h"
#include "core/game_folders.h"
#include "core/text.h"
#include "game/integrity_db.h"
#include "game/integrity_key.h"
#include "game/mod_list.h"
#include "net/download_pool.h"
#include "net/fetch.h"
#include "net/file_checks.h"
#include "net/file_digests.h"
#include "net/hashing.h"
#include "net/http_client.h"
#include "net/progress.h"
#include "platform/process_paths.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr unsigned kModWorkers = 6;
constexpr const char* kRecordName = ".integrity.json";

std::optional<std::uint64_t> length_of(const fs::path& file) {
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    if (ec) return std::nullopt;
    return size;
}

bool is_companion(std::string_view name) {
    for (auto companion : kCompanionMods)
        if (companion == name) return true;
    return false;
}

// Step 5: companions the list does not name are copied from the resources folder at every sync, or
// taken as they are in the mods folder when the launcher carries none.
void enter_companions(ExpectedMods& expected, IntegrityHashes& record, const fs::path& resources,
                      const fs::path& mods) {
    for (auto companion : kCompanionMods) {
        const std::string name(companion);
        if (expected.contains(name)) continue;
        const fs::path source = resources / name;
        const fs::path target = mods / name;
        std::error_code ec;
        if (fs::exists(source, ec)) {
            // Through a temporary file and a rename: a link at the companion's name is replaced, never
            // written through to whatever file it names.
            const bool copied = copy_file_atomic(source, target).has_value();
            expected[name] = ExpectedMod{length_of(target), sha256_file(target)};
            // The fresh copy is the truth: a record entry from an older launcher's copy would get it
            // deleted and then fetched from the server, which does not carry it.
            if (copied) record.erase(name);
        } else if (fs::exists(target, ec)) {
            expected[name] = ExpectedMod{length_of(target), std::nullopt};
        }
    }
}

void remove_file(const fs::path& file, const std::string& name, IntegrityHashes& record) {
    std::error_code ec;
    fs::remove(file, ec);
    record.erase(name);
}

// Step 7: one entry of the mods folder against the expected set and the working record.
void check_entry(const fs::directory_entry& entry, const ExpectedMods& expected, IntegrityHashes& record,
                 bool list_read) {
    const std::string name = to_valid_utf8(entry.path().filename().native());
    // Without a list only the companions are ours to judge; the player's other files stay.
    if (!list_read && !is_companion(name)) return;

    std::error_code ec;
    if (entry.symlink_status(ec).type() == fs::file_type::directory) {
        fs::remove_all(entry.path(), ec);  // does not follow links inside
        return;
    }
    auto wanted = expected.find(name);
    if (wanted == expected.end()) return remove_file(entry.path(), name, record);

    const ExpectedMod& mod = wanted->second;
    if (mod.size && length_of(entry.path()) != mod.size) return remove_file(entry.path(), name, record);
    std::optional<std::optional<std::string>> digest;  // read once, used by both checks
    auto file_digest = [&]() -> const std::optional<std::string>& {
        if (!digest) digest = file_sha256(entry.path());
        return *digest;
    };
    if (mod.hash && file_digest() != mod.hash) return remove_file(entry.path(), name, record);
    if (auto known = record.find(name); known != record.end()) {
        if (file_digest() && *file_digest() != known->second) remove_file(entry.path(), name, record);
        return;
    }
    if (file_digest()) record.emplace(name, *file_digest());
}

void walk_mods(const fs::path& mods, const ExpectedMods& expected, IntegrityHashes& record, bool list_read) {
    std::error_code ec;
    fs::directory_iterator it(mods, ec), end;
    if (ec) return;
    // Collect first: deleting while the listing is open may make it skip or repeat entries.
    std::vector<fs::directory_entry> entries;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        entries.push_back(*it);
    }
    // The files whose content the checks will read, read on several threads first.
    std::vector<fs::path> to_read;
    for (const auto& entry : entries) {
        const std::string name = to_valid_utf8(entry.path().filename().native());
        auto wanted = expected.find(name);
        if (wanted == expected.end() || (!list_read && !is_companion(name))) continue;
        if (!wanted->second.size || length_of(entry.path()) == wanted->second.size) to_read.push_back(entry.path());
    }
    prefetch_file_sha256(to_read);
    for (const auto& entry : entries) check_entry(entry, expected, record, list_read);
}

// Step 9: sizes for the tasks the list gave none, from a HEAD of each address.
Status probe_sizes(std::vector<DownloadTask>& tasks) {
    bool needed = false;
    for (const auto& t : tasks) needed = needed || !t.size;
    if (!needed) return {};
    auto client = HttpClient::make({.request_timeout = 15s});
    if (!client) return fail(client.error());
    for (auto& task : tasks) {
        if (task.size) continue;
        auto reply = client->send({.method = HttpRequest::Method::Head, .url = task.url});
        if (!reply) continue;
        if (auto length = reply->header("content-length")) task.size = parse_content_length(*length);
    }
    return {};
}

// What the last sync of each mods folder in this process expected, name by name, with the size the
// list gave (the companions with the size they were copied at). The launch's read-ahead, which runs
// before this launch's list is fetched, hashes only what may still be one of them.
class LastExpected {
public:
    void remember(const fs::path& mods, const ExpectedMods& expected) {
        std::map<std::string, std::optional<std::uint64_t>> sizes;
        for (const auto& [name, mod] : expected) sizes.emplace(name, mod.size);
        std::lock_guard lock(mutex_);
        by_folder_.insert_or_assign(mods.native(), std::move(sizes));
    }
    std::optional<std::map<std::string, std::optional<std::uint64_t>>> of(const fs::path& mods) const {
        std::lock_guard lock(mutex_);
        auto it = by_folder_.find(mods.native());
        if (it == by_folder_.end()) return std::nullopt;
        return it->second;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::map<std::string, std::optional<std::uint64_t>>> by_folder_;
};

LastExpected& last_expected() {
    static LastExpected memory;
    return memory;
}

}  // namespace

std::vector<fs::path> mod_files_to_hash(const fs::path& game_dir, std::string_view loader_id) {
    std::vector<fs::path> out;
    const fs::path mods = game_dir / "mods";
    const fs::path copies = game_dir / "instances" / loader_id / "mods";
    const auto expected = last_expected().of(mods);
    std::error_code ec;
    fs::directory_iterator it(mods, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        const std::string name = to_valid_utf8(it->path().filename().native());
        if (!it->is_regular_file(e) || e || !is_valid_mod_name(name)) continue;
        // The size first, from the listing: a file no mod of the pack can be is never read ahead. No
        // mod is larger than the download cap of its kind, and one of another size than the last list
        // gave is removed by the sync unread.
        const std::uint64_t size = it->file_size(e);
        if (e || size > kMaxDownloadBytes) continue;
        if (expected) {
            auto listed = expected->find(name);
            if (listed == expected->end() || (listed->second && *listed->second != size)) continue;
        }
        out.push_back(it->path());
        const fs::path copy = copies / it->path().filename();
        if (auto length = length_of(copy); length && length == size) out.push_back(copy);
    }
    return out;
}

std::string stored_auth_url(const App& app) {
    auto state = app.state();
    if (!state) return std::string(velmoran::kDefaultAuthUrl);
    return state->store.lock()->settings.authUrl;
}

std::uint64_t unix_seconds() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return since.count() < 0 ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

Status ensure_mods(const AppHandle& app, const fs::path& game_dir) {
    auto key = integrity_key(*app);
    if (!key) return fail(key.error());
    return ensure_mods_with(app, game_dir, {resources_dir(*app), *key});
}

Status ensure_mods_with(const AppHandle& app, const fs::path& game_dir, const ModSyncSources& sources) {
    const ModPackAddresses addresses = modpack_addresses(stored_auth_url(*app));
    const fs::path mods = game_dir / "mods";
    // Everything in it that the pack does not name is deleted: it must be the game's own folder, not
    // wherever a link there points.
    if (auto made = make_real_folder(mods); !made) return made;

    const fs::path record_file = mods / kRecordName;
    IntegrityHashes record = read_trusted_integrity(record_file, sources.key);

    const std::string secs = std::to_string(unix_seconds());
    std::optional<ModsManifest> manifest;
    if (auto list = fetch_json(addresses.list + "?t=" + secs, kSmallDocumentBytes)) manifest = read_mods_manifest(*list);
    const bool list_read = manifest.has_value();
    ExpectedMods expected = list_read ? std::move(manifest->mods) : ExpectedMods{};

    enter_companions(expected, record, sources.resources, mods);
    if (list_read) last_expected().remember(mods, expected);
    if (expected.empty()) return {};

    walk_mods(mods, expected, record, list_read);

    std::vector<DownloadTask> tasks;
    for (const auto& [name, mod] : expected) {
        const fs::path target = mods / name;
        if (file_is_complete(target, std::nullopt)) continue;
        tasks.push_back({addresses.mods_base + "/" + escape_mod_name(name) + "?t=" + secs, target, mod.hash, mod.size});
    }
    if (!tasks.empty()) {
        if (auto probed = probe_sizes(tasks); !probed) return probed;
        std::uint64_t total = 0;
        for (const auto& t : tasks) total += t.size.value_or(0);
        emit_progress(*app, "mods", 0, total, 0);
        if (auto done = download_all(app, "mods", std::move(tasks), kModWorkers); !done) return done;
        for (const auto& [name, mod] : expected) {
            const fs::path target = mods / name;
            if (record.contains(name) || !file_is_complete(target, std::nullopt)) continue;
            if (auto digest = file_sha256(target)) record.emplace(name, *digest);
        }
    }

    IntegrityDb db{record, sign_integrity(sources.key, integrity_signed_text(record))};
    (void)write_integrity_record(record_file, db);
    return {};
}
