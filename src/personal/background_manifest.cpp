#include "personal/background_manifest.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <system_error>

#include "core/constants.h"
#include "core/file_identity.h"
#include "core/file_status.h"
#include "core/json.h"
#include "core/safe_path.h"
#include "core/text.h"
#include "net/download_file.h"
#include "net/fetch.h"
#include "net/hashing.h"
#include "net/http_client.h"
#include "personal/background_list.h"
#include "personal/personal_commands.h"
#include "personal/personal_dirs.h"
#include "personal/media_check.h"
#include "personal/media_verdicts.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::optional<fs::path> manifest_target(const fs::path& folder, std::string_view name) {
    if (name.find_first_of("/\\") != std::string_view::npos || name.find("..") != std::string_view::npos)
        return std::nullopt;
    // A line break or an escape sequence in a file name fools whoever later lists the folder.
    if (has_control_character(name)) return std::nullopt;
    // safe_relative turns away NUL, drive names and names that are only "."; what is left must be
    // the one component it was given.
    auto relative = safe_relative(name);
    if (!relative || relative->native() != name) return std::nullopt;
    return folder / *relative;
}

std::string manifest_download_url(std::string_view url, std::uint64_t stamp) {
    std::string out(url);
    out += url.find('?') != std::string_view::npos ? "&t=" : "?t=";
    out += std::to_string(stamp);
    return out;
}

namespace {

std::uint64_t unix_seconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

// Whether the file in place is the one published: any file when no hash is given, else one whose
// SHA-256 equals the published one (lower-cased by the caller). An unreadable file is not.
bool in_place(const fs::path& target, const std::optional<std::string>& sha256) {
    // Looked at once more when missing: the player may have put it there a moment ago.
    if (!can_examine(target)) return can_examine(target);
    if (!sha256) return true;
    const auto digest = sha256_file(target);
    return digest && *digest == *sha256;
}

}  // namespace

void sync_background_manifest(AppHandle app) {
    // The one time-out bounds the manifest and every download of the run. Pictures stream to disk and
    // must fit a data URL, or the page could never show them: a file announced larger is refused before
    // its body, and one that sends more is cut off and dropped.
    // The manifest has its own, smaller cap.
    auto client = HttpClient::make({.request_timeout = 12s});
    auto manifest_client = HttpClient::make({.request_timeout = 12s, .max_body_bytes = kSmallDocumentBytes});
    if (!client || !manifest_client) return;
    const std::uint64_t stamp = unix_seconds();

    const std::string address =
        std::string(velmoran::kContentHost) + "/backgrounds/manifest.json?t=" + std::to_string(stamp);
    auto reply = manifest_client->send({.url = address});
    if (!reply || reply->status < 200 || reply->status > 299) return;
    const auto files = read_background_manifest(reply->body);
    if (!files) return;

    const fs::path folder = backgrounds_dir(*app);
    std::error_code ec;
    fs::create_directories(folder, ec);

    for (const ManifestFile& file : *files) {
        const auto target = manifest_target(folder, file.name);
        if (!target) continue;
        const std::optional<std::string>& sha256 = file.sha256;
        if (in_place(*target, sha256)) continue;

        // With a published hash only the bytes it names are kept: anything else the address serves
        // fails the download and leaves the folder as it was. The file arrives under a temporary name
        // of the launcher's own and takes its name only once the picture check has passed it, so no
        // listing ever meets a picture the page could not hold (the start-up sweep takes what a killed
        // run leaves).
        const fs::path arrived = fresh_temp_path(*target);
        if (!download_file(*client, manifest_download_url(file.url, stamp), arrived, sha256,
                           {.max_size = kBackgroundSizeLimit}))
            continue;
        // Kept only under a name that says what it holds (the page plays a file by its ending); the
        // manifest's name is what the next run looks for, so a file is not renamed to fit. Measured
        // once, under its temporary name: the verdict goes with the file to its own.
        const auto measured = file_identity(arrived);
        if (ending_names_format(file.name, media_format_of_file(arrived))) {
            if (const Status verdict = background_verdict(arrived);
                verdict && ::rename(arrived.c_str(), target->c_str()) == 0) {
                if (measured) keep_moved_verdict(*measured, *target, verdict);
                sync_folder(folder);
                continue;
            }
        }
        ::unlink(arrived.c_str());
    }
}
