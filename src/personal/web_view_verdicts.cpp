/*
 * Remembers, across starts, which media the web view must not be handed again. Two bounded lists
 * of keys (SHA-256 hex and byte size), "refused" and "held", live in a JSON file in the app's data
 * folder, oldest first, and each is trimmed from the front past its bound. Media given to the page
 * is noted by the name it asked for. refuse_handed_media moves such a key into refused, and
 * hold_handed_media puts every noted key not yet kept into held and then forgets the names. Each
 * call on the lists takes the one mutex and loads the folder's lists first; a call that changes
 * them saves them.
 */
#include "personal/web_view_verdicts.h"

#include <algorithm>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "core/file_io.h"
#include "core/host.h"
#include "core/json.h"
#include "core/read_back.h"
#include "core/store_file.h"
#include "net/file_digests.h"
#include "net/hashing.h"
#include "personal/background_list.h"
#include "personal/personal_dirs.h"
#include "personal/video_check.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFileName = "web-view-verdicts.json";
// About a hundred bytes an entry: both lists at their bounds stay far below it.
constexpr ReadBackLimit kFileLimit{"файл «web-view-verdicts.json»", 1u << 20};

// Equal only when both digest and size match; the size alone lets a lookup skip hashing when no
// kept key shares it.
struct MediaKey {
    std::string sha256;
    std::uint64_t size = 0;
    bool operator==(const MediaKey&) const = default;
};

MediaKey key_of(std::string_view bytes) { return {sha256_hex(bytes), bytes.size()}; }

struct Kept {
    std::optional<fs::path> folder;  // the data folder the lists were read from
    bool damaged = false;            // the file there did not read: kept aside before it is written
    std::deque<MediaKey> refused;    // oldest first
    std::deque<MediaKey> held;
    std::map<std::string, MediaKey> handed;  // this life of the web process, by the name the page asked by
    std::list<std::string> handed_order;     // oldest first
};

struct State : Kept {
    std::mutex mutex;
    // Assigns a fresh Kept over the base part only, leaving the mutex, which cannot be assigned
    // and is held by the caller, untouched.
    void reset() { static_cast<Kept&>(*this) = Kept{}; }
};

State& state() {
    static State* kept = new State;  // never destroyed: commands may still run while the process ends
    return *kept;
}

bool holds(const std::deque<MediaKey>& keys, const MediaKey& key) { return std::ranges::find(keys, key) != keys.end(); }

// One malformed entry rejects the whole list, not just that entry; the digest is checked for
// length only, not for hex digits.
std::optional<std::deque<MediaKey>> read_keys(const Json& list) {
    if (!list.is_array()) return std::nullopt;
    std::deque<MediaKey> keys;
    for (const Json& entry : list) {
        if (!entry.is_object() || !entry.contains("sha256") || !entry.contains("size")) return std::nullopt;
        const Json& digest = entry["sha256"];
        const Json& size = entry["size"];
        if (!digest.is_string() || digest.get_ref<const std::string&>().size() != 64 || !size.is_number_unsigned())
            return std::nullopt;
        keys.push_back({digest.get<std::string>(), size.get<std::uint64_t>()});
    }
    return keys;
}

// The lists of the data folder, read once (again for another folder: the tests' apps).
void load(State& s, const App& app) {
    const fs::path folder = app_data_dir_or_exit(app);
    // The first call finds no folder and loads; a call for another folder drops everything, handed
    // names included.
    if (s.folder == folder) return;
    s.reset();
    s.folder = folder;
    auto text = read_file_up_to(folder / kFileName, kFileLimit.max_bytes);
    if (!text) {
        // Missing is the usual start; anything else there is a file of ours that does not read.
        std::error_code ec;
        // A symlink, dangling or not, counts as present, so a failed read of anything there marks
        // the lists damaged rather than missing.
        s.damaged = fs::exists(fs::symlink_status(folder / kFileName, ec));
        return;
    }
    auto parsed = parse_json_limited<Json>(*text, kFileLimit.max_bytes);
    std::optional<std::deque<MediaKey>> refused, held;
    if (parsed && parsed->is_object()) {
        if (parsed->contains("refused")) refused = read_keys((*parsed)["refused"]);
        if (parsed->contains("held")) held = read_keys((*parsed)["held"]);
    }
    // Both keys must be present, even as empty arrays; otherwise the lists stay empty and the file
    // is moved aside at the next save.
    if (!refused || !held) {
        s.damaged = true;
        return;
    }
    s.refused = std::move(*refused);
    s.held = std::move(*held);
    while (s.refused.size() > kMaxRefusedMedia) s.refused.pop_front();
    while (s.held.size() > kMaxHeldMedia) s.held.pop_front();
}

Json write_keys(const std::deque<MediaKey>& keys) {
    Json list = Json::array();
    for (const MediaKey& key : keys) list.push_back(Json{{"sha256", key.sha256}, {"size", key.size}});
    return list;
}

// What is kept in memory holds for this start whether or not it could be written.
void save(State& s) {
    if (!s.folder) return;
    const fs::path file = *s.folder / kFileName;
    // With no data folder of ours nothing is written, and memory keeps the change.
    if (auto ours = ensure_app_data_folder(*s.folder); !ours) return;
    if (s.damaged) {
        // If the damaged file cannot be moved aside nothing is written and damaged stays set, so
        // the next save tries again.
        if (!keep_aside(file, ".bad")) return;
        s.damaged = false;
    }
    Json out = Json::object();
    out["refused"] = write_keys(s.refused);
    out["held"] = write_keys(s.held);
    (void)write_read_back(file, out.dump(2) + "\n", kFileLimit, 0600);
}

void tell_page(const App& app) {
    if (app.host) app.host->emit(kBackgroundsChangedEvent, "null");
}

// The file's key, hashed only when a kept verdict has its size (a size read first, without the file).
std::optional<MediaKey> key_if_kept(State& s, std::unique_lock<std::mutex>& lock, const fs::path& file) {
    const auto identity = file_identity(file);
    if (!identity) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(identity->size);
    const auto same_size = [&](const MediaKey& key) { return key.size == size; };
    if (std::ranges::none_of(s.refused, same_size) && std::ranges::none_of(s.held, same_size)) return std::nullopt;
    lock.unlock();
    auto digest = file_sha256(file);  // remembered with the file's identity
    lock.lock();
    if (!digest) return std::nullopt;
    return MediaKey{std::move(*digest), size};
}

WebViewVerdict verdict_of(const State& s, const MediaKey& key) {
    // Refused is checked first, so a key in both lists reads as Refused.
    if (holds(s.refused, key)) return WebViewVerdict::Refused;
    if (holds(s.held, key)) return WebViewVerdict::Held;
    return WebViewVerdict::Shown;
}

bool release(State& s, const MediaKey& key) {
    const auto before = s.held.size();
    // Removes every equal entry; the file is saved only when something was removed.
    std::erase(s.held, key);
    if (s.held.size() == before) return false;
    save(s);
    return true;
}

void note_handed(const App& app, const std::string& name, MediaKey key) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    load(s, app);
    // A name noted again takes the new key but keeps its place in handed_order, so the order holds
    // each name once.
    if (s.handed.insert_or_assign(name, std::move(key)).second) {
        s.handed_order.push_back(name);
        // Past the bound, the oldest name leaves both the map and the order list.
        if (s.handed_order.size() > kMaxHandedMedia) {
            s.handed.erase(s.handed_order.front());
            s.handed_order.pop_front();
        }
    }
}

}  // namespace

bool video_size_past_bounds(std::uint64_t width, std::uint64_t height) {
    // Any one test past its bound is enough; the product is taken in 64 bits.
    return width > kMaxVideoSide || height > kMaxVideoSide || width * height > kMaxVideoPixels;
}

WebViewVerdict web_view_verdict_of_file(const App& app, const fs::path& file) {
    State& s = state();
    std::unique_lock lock(s.mutex);
    load(s, app);
    const auto key = key_if_kept(s, lock, file);
    // A file without an identity, or whose size no kept key has, is Shown without being read.
    return key ? verdict_of(s, *key) : WebViewVerdict::Shown;
}

WebViewVerdict web_view_verdict_of_bytes(const App& app, std::string_view bytes) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    load(s, app);
    const auto same_size = [&](const MediaKey& key) { return key.size == bytes.size(); };
    // The bytes are hashed, under the lock, only when some kept key has their size.
    if (std::ranges::none_of(s.refused, same_size) && std::ranges::none_of(s.held, same_size))
        return WebViewVerdict::Shown;
    return verdict_of(s, key_of(bytes));
}

void note_handed_media(const App& app, const std::string& name, std::string_view bytes) {
    note_handed(app, name, key_of(bytes));
}

void note_handed_file(const App& app, const std::string& name, const fs::path& file, std::string_view bytes) {
    // The digest remembered with the file's identity is of these bytes when its size is theirs: they
    // were read between two looks that found the same identity (read_background_file).
    auto digest = file_sha256(file);
    // A failed digest, or an identity whose size is not the bytes', falls back to hashing the
    // bytes themselves.
    if (!digest || file_identity(file).value_or(FileIdentity{}).size != static_cast<off_t>(bytes.size()))
        return note_handed_media(app, name, bytes);
    note_handed(app, name, {std::move(*digest), bytes.size()});
}

bool refuse_handed_media(const App& app, const std::string& name, std::uint64_t width, std::uint64_t height) {
    // Sizes within the bounds, or a name not handed, change nothing and return false.
    if (!video_size_past_bounds(width, height)) return false;
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        load(s, app);
        const auto handed = s.handed.find(name);
        if (handed == s.handed.end()) return false;
        const MediaKey key = handed->second;
        // The key leaves held before it joins refused, and is not added twice.
        std::erase(s.held, key);
        if (!holds(s.refused, key)) {
            s.refused.push_back(key);
            if (s.refused.size() > kMaxRefusedMedia) s.refused.pop_front();
        }
        save(s);
    }
    // The page is told after the lock is released.
    tell_page(app);
    return true;
}

void hold_handed_media(const App& app) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    load(s, app);
    // Walking handed_order keeps held oldest first; keys already in either list are skipped but
    // still forgotten below.
    for (const std::string& name : s.handed_order) {
        const MediaKey& key = s.handed.at(name);
        if (holds(s.refused, key) || holds(s.held, key)) continue;
        s.held.push_back(key);
        if (s.held.size() > kMaxHeldMedia) s.held.pop_front();
    }
    const bool any = !s.handed.empty();
    s.handed.clear();
    s.handed_order.clear();
    // Nothing is written when no media was handed.
    if (any) save(s);
}

bool release_held_file(const App& app, const fs::path& file) {
    bool released = false;
    {
        State& s = state();
        std::unique_lock lock(s.mutex);
        load(s, app);
        if (const auto key = key_if_kept(s, lock, file)) released = release(s, *key);
    }
    if (released) tell_page(app);
    return released;
}

bool release_held_bytes(const App& app, std::string_view bytes) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    load(s, app);
    // Hashes the bytes whatever their size, and unlike release_held_file does not tell the page.
    return release(s, key_of(bytes));
}

void forget_web_view_verdicts() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Clears memory only, the folder too, so the next call reads the file again; the file itself
    // is left as it is.
    s.reset();
}
