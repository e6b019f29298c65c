#include "core/store_file.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "core/atomic_file.h"
#include "core/constants.h"
#include "core/fatal.h"
#include "core/records_json.h"
#include "core/text.h"
#include "core/host.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSaveFailed = "Не удалось сохранить настройки: ";

std::unexpected<std::string> save_failed(std::string_view step, int error) {
    return fail(std::string(kSaveFailed) + std::string(step) + " (" + std::strerror(error) + ")");
}

// Missing folders are made 0700: the store holds the session token.
void create_private_folders(const fs::path& folder) {
    if (folder.empty()) return;
    std::error_code ec;
    if (fs::exists(folder, ec)) return;
    create_private_folders(folder.parent_path());
    if (::mkdir(folder.c_str(), 0700) == 0) ::chmod(folder.c_str(), 0700);
}

using CurlUrl = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK || !value) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
}

// Whether the account server address really points at the maker's domain. A prefix test alone lets
// "https://velmoran.net.evil.example" and "https://velmoran.net@evil.example" through, and the
// password, the token and skin uploads would go there.
bool is_maker_https_url(std::string_view value) {
    CurlUrl url(curl_url(), &curl_url_cleanup);
    if (!url) return false;
    const std::string text(value);
    if (text.find('\0') != std::string::npos) return false;
    if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
    const auto scheme = url_part(url.get(), CURLUPART_SCHEME);
    if (!scheme || to_lower_unicode(*scheme) != "https") return false;
    if (url_part(url.get(), CURLUPART_USER) || url_part(url.get(), CURLUPART_PASSWORD)) return false;
    const auto host = url_part(url.get(), CURLUPART_HOST);
    if (!host) return false;
    const std::string lowered = to_lower_unicode(*host);
    const std::string domain(velmoran::kMakerDomain);
    return lowered == domain || lowered.ends_with("." + domain);
}

}  // namespace

fs::path store_path(const App& app) {
    std::optional<fs::path> folder;
    if (app.host) folder = app.host->app_data_dir();
    if (!folder) fatal("app dir");
    return *folder / "launcher.json";
}

Status save_store(const fs::path& path, const StoreShape& store) {
    create_private_folders(path.parent_path());
    const std::string bytes = write_store_shape_pretty(store);

    // A target the player made read-only stays as it is; the store lives on in memory.
    if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0)
        return save_failed("файл недоступен для записи", errno);

    // Written beside the target and renamed over it, so a crash or a full disk leaves either the old
    // store or the new one, never a torn file.
    auto report = [](const WriteFailure& failure) {
        switch (failure.step) {
            case WriteFailure::Step::Create: return save_failed("не удалось создать временный файл", failure.error);
            case WriteFailure::Step::Write: return save_failed("запись во временный файл не удалась", failure.error);
            case WriteFailure::Step::Flush: return save_failed("не удалось сбросить файл на диск", failure.error);
            case WriteFailure::Step::Close: return save_failed("не удалось закрыть временный файл", failure.error);
            case WriteFailure::Step::Rename: break;
        }
        return save_failed("не удалось заменить файл", failure.error);
    };
    auto out = AtomicFile::create(path, {.mode = 0600});
    if (!out) return report(out.error());
    if (auto written = out->write(bytes); !written) return report(written.error());
    if (auto committed = out->commit(); !committed) return report(committed.error());
    return {};
}

Status save_store_locked(const App& app, AppState& state, const StoreShape& store) {
    const fs::path path = store_path(app);
    if (state.store_file_unreadable.load()) {
        // The player's unreadable file is kept once, before anything replaces it.
        fs::path bad = path;
        bad += ".bad";
        if (::rename(path.c_str(), bad.c_str()) != 0 && errno != ENOENT)
            return save_failed("не удалось сохранить копию повреждённого файла", errno);
        state.store_file_unreadable.store(false);
    }
    return save_store(path, store);
}

void normalize_settings(Settings& settings, const MemoryQuery& memory) {
    if (settings.memoryMb == 0) settings.memoryMb = default_memory_mb(memory);
    if (settings.resolutionW == 0) settings.resolutionW = 1920;
    if (settings.resolutionH == 0) settings.resolutionH = 1080;
    if (is_blank(settings.serverAddress)) settings.serverAddress = default_server_address();

    const std::string_view trimmed = trim_ws(settings.authUrl);
    const std::string lowered = to_lower_unicode(trimmed);
    const std::string expected = default_auth_url();
    const bool prefix_ok = lowered.size() >= expected.size() && lowered.compare(0, expected.size(), expected) == 0;
    // A value that passes is kept as the player stored it, spaces and letter case included.
    if (!prefix_ok || !is_maker_https_url(trimmed)) settings.authUrl = expected;

    if (settings.scene.empty()) settings.scene = default_scene();
}

Result<Json> store_set_settings(const AppHandle& app, AppState& state, const Json& patch) {
    auto store = state.store.lock();
    if (patch.is_object()) {
        // A shallow merge into the full JSON form, read back as a whole: one bad member drops the
        // whole patch.
        Json merged = record_to_json(store->settings);
        for (auto it = patch.begin(); it != patch.end(); ++it) merged[it.key()] = it.value();
        auto read = read_record_value<Settings>(merged, ReadContext{app->memory});
        if (read) {
            normalize_settings(*read, app->memory);
            store->settings = std::move(*read);
        }
    }
    const Settings reply = clone_settings(store->settings);
    // Saved even when nothing changed; a failed save is the command's error, not a silent success.
    if (auto saved = save_store_locked(*app, state, *store); !saved) return fail(saved.error());
    return record_to_json(reply);
}
