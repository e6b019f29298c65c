#include "game/overrides_sync.h"

#include <chrono>
#include <vector>

#include "core/atomic_file.h"
#include "core/file_io.h"
#include "core/read_back.h"
#include "core/text.h"
#include "game/mod_list.h"
#include "game/mod_sync.h"
#include "net/fetch.h"
#include "net/file_checks.h"
#include "net/hashing.h"
#include "net/http_client.h"
#include "net/progress.h"
#include "net/zip_extract.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Read whole by the one file reader, whose limit it is.
constexpr ReadBackLimit kOverridesHashLimit{"файл «.overrides_hash»", kWholeFileMaxBytes};

// The folders directly below "instances", in listing order; none when it is missing or a file. Links
// are passed over, "instances" itself included: the overrides would be unpacked wherever they lead.
std::vector<fs::path> instance_folders(const fs::path& game_dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(game_dir / "instances", ec))) return out;
    fs::directory_iterator it(game_dir / "instances", ec), end;
    if (ec) return out;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        if (fs::is_directory(it->symlink_status(ec))) out.push_back(it->path());
    }
    return out;
}

}  // namespace

std::optional<OverridesRef> read_overrides_ref(const Json& overrides) {
    if (!overrides.is_object()) return std::nullopt;
    auto hash = overrides.find("hash");
    if (hash == overrides.end() || !hash->is_string() || hash->get_ref<const std::string&>().empty()) return std::nullopt;
    OverridesRef ref{hash->get<std::string>()};
    if (auto file = overrides.find("file"); file != overrides.end() && file->is_string()) ref.file = file->get<std::string>();
    return ref;
}

Status ensure_overrides(const AppHandle& app, const fs::path& game_dir) {
    const ModPackAddresses addresses = modpack_addresses(stored_auth_url(*app));
    auto list = fetch_json(addresses.list + "?t=" + std::to_string(unix_seconds()), kSmallDocumentBytes);
    if (!list || !list->is_object()) return {};
    auto member = list->find("overrides");
    if (member == list->end()) return {};
    auto ref = read_overrides_ref(*member);
    if (!ref) return {};

    // Lower-cased but not trimmed: a hash with a stray blank never matches, so it is never applied.
    const std::string expected = ascii_lower(ref->hash);
    const fs::path hash_file = game_dir / ".overrides_hash";
    std::string stored;
    if (auto text = read_whole_file(hash_file)) stored = ascii_lower(trim_ws(*text));
    if (!stored.empty() && stored == expected) return {};

    emit_progress(*app, kOverridesStage, 0, 1, 0);

    // The archive is checked in memory before it reaches the disk; configuration files stay far
    // below this cap.
    auto client = HttpClient::make({.request_timeout = 60s, .max_body_bytes = kOverridesArchiveBytes});
    if (!client) return fail(client.error());
    auto reply = client->send({.url = addresses.overrides_base + "/" + ref->file});
    if (!reply) return fail("Не удалось скачать конфиги: " + reply.error());
    if (reply->status < 200 || reply->status > 299) return {};
    // Checked in memory, so a wrong or cut download never reaches the disk.
    if (sha256_hex(reply->body) != expected) return {};

    // The name is ours: what stands there and is no file the launcher can read (an empty folder, a
    // file of mode 000, a link to nothing, a pipe) gives way, as at a download's name.
    const fs::path temp = game_dir / "overrides_temp.zip";
    if (auto cleared = discard_unusable(temp); !cleared) return cleared;
    if (auto written = write_file_atomic(temp, reply->body); !written) return fail(temp.string() + ": " + written.error());
    // An entry that fails for a cause that lasts (a folder the player put at its name, no permission,
    // damaged data: unpack_failure_lasts) costs that file only: the others are written and the
    // archive is recorded, so it is not put back over the player's edits at every launch. Any other
    // failure (a full disk, an I/O error, no descriptor to spare) or an archive that does not open
    // ends the run unrecorded: the next launch applies the archive again.
    bool whole = extract_zip_each(temp, game_dir).has_value();
    for (const auto& instance : instance_folders(game_dir)) whole = extract_zip_each(temp, instance).has_value() && whole;
    std::error_code ec;
    fs::remove(temp, ec);
    // The record is one the next launch can read, whatever stood at its name: an unreadable one would
    // put the archive back over the player's edits at every launch. Where it cannot be written the
    // next launch applies the archive again.
    if (whole) (void)write_record(hash_file, expected, kOverridesHashLimit);
    return {};
}
