#include "core/store_file.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <system_error>

#include "core/atomic_file.h"
#include "core/constants.h"
#include "core/fatal.h"
#include "core/file_io.h"
#include "core/own_folder.h"
#include "core/record_reader.h"
#include "core/records_json.h"
#include "core/text.h"
#include "core/theme_bounds.h"
#include "core/host.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSaveFailed = "Не удалось сохранить настройки: ";

std::unexpected<std::string> save_failed(int error) { return fail(std::string(kSaveFailed) + std::strerror(error)); }

// Missing folders are made 0700: the store holds the session token.
void create_private_folders(const fs::path& folder) {
    if (folder.empty()) return;
    std::error_code ec;
    if (fs::exists(folder, ec)) return;
    create_private_folders(folder.parent_path());
    if (::mkdir(folder.c_str(), 0700) == 0) ::chmod(folder.c_str(), 0700);
}

// A text member with a NUL in it: the byte would cut a path or an address short wherever it is used.
bool has_nul(const std::optional<std::string>& text) { return text && text->find('\0') != std::string::npos; }
bool has_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

// The first text inside a JSON value that holds a NUL.
std::optional<Json> text_with_nul(const Json& value) {
    if (value.is_string()) {
        if (has_nul(value.get<std::string>())) return value;
        return std::nullopt;
    }
    if (value.is_object() || value.is_array())
        for (const Json& inner : value)
            if (auto found = text_with_nul(inner)) return found;
    return std::nullopt;
}

bool theme_has_nul(const std::optional<UserTheme>& theme) { return theme && text_with_nul(record_to_json(*theme)); }

// The first settings text that holds a NUL.
std::optional<std::string> settings_text_with_nul(const Settings& s) {
    for (const std::string* text : {&s.nickname, &s.serverAddress, &s.authUrl, &s.backgroundId, &s.jvmArgs, &s.scene})
        if (has_nul(*text)) return *text;
    for (const std::optional<std::string>* text : {&s.javaPath, &s.gameDir})
        if (has_nul(*text)) return **text;
    if (s.userTheme)
        if (auto found = text_with_nul(record_to_json(*s.userTheme))) return found->get<std::string>();
    return std::nullopt;
}

bool settings_have_nul(const Settings& s) { return settings_text_with_nul(s).has_value(); }

// A member a hand edit left with a NUL goes back to the default it has when its key is missing.
void reset_members_with_nul(Settings& s) {
    if (has_nul(s.nickname)) s.nickname.clear();
    if (has_nul(s.authUrl)) s.authUrl = default_auth_url();
    if (has_nul(s.backgroundId)) s.backgroundId = default_background_id();
    if (has_nul(s.scene)) s.scene = default_scene();
    if (theme_has_nul(s.userTheme)) s.userTheme.reset();
    // A theme past its bounds (a hand edit, or a store an older launcher wrote) would make every
    // later save write megabytes: it goes like one holding a NUL.
    if (s.userTheme && !check_theme_texts(*s.userTheme)) s.userTheme.reset();
    if (has_nul(s.javaPath)) s.javaPath.reset();
    if (has_nul(s.jvmArgs)) s.jvmArgs.clear();
    if (has_nul(s.serverAddress)) s.serverAddress = default_server_address();
    if (has_nul(s.gameDir)) s.gameDir.reset();
}

// A port, when the address names one, is 1 to 65535: port 0 reaches no server.
bool has_usable_port(CURLU* url);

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
    if (!host || !has_usable_port(url.get())) return false;
    const std::string lowered = to_lower_unicode(*host);
    const std::string domain(velmoran::kMakerDomain);
    return lowered == domain || lowered.ends_with("." + domain);
}

// The maker's HTTPS address with nothing after the host and port: the API paths are added to it, so a
// path, a query or a fragment would end up in the middle of every request.
bool is_maker_origin(std::string_view value) {
    if (value.find_first_of("?#") != std::string_view::npos) return false;
    if (!is_maker_https_url(value)) return false;
    CurlUrl url(curl_url(), &curl_url_cleanup);
    if (!url) return false;
    const std::string text(value);
    if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
    const auto path = url_part(url.get(), CURLUPART_PATH);
    return !path || path->find_first_not_of('/') == std::string::npos;
}

bool has_usable_port(CURLU* url) {
    const auto port = url_part(url, CURLUPART_PORT);
    if (!port) return true;
    unsigned long number = 0;
    const auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), number);
    return ec == std::errc() && end == port->data() + port->size() && number >= 1 && number <= 65535;
}

}  // namespace

std::optional<std::string> settings_nul_error(const Settings& settings) {
    const auto text = settings_text_with_nul(settings);
    if (!text) return std::nullopt;
    return "invalid value: " + record_detail::describe(record_detail::node_from_json(Json(*text))) +
           ", expected a string without NUL characters";
}

std::optional<std::string> settings_rule_error(const Settings& settings) {
    if (auto nul = settings_nul_error(settings)) return nul;
    if (settings.userTheme)
        if (auto fits = check_theme_texts(*settings.userTheme); !fits) return fits.error();
    return std::nullopt;
}

fs::path store_path(const App& app) {
    std::optional<fs::path> folder;
    if (app.host) folder = app.host->app_data_dir();
    if (!folder) fatal("app dir");
    return *folder / "launcher.json";
}

std::string app_data_folder_refused(const fs::path& folder) {
    return "папка данных лаунчера принадлежит другому пользователю: " + folder.string();
}

Status ensure_app_data_folder(const fs::path& folder) {
    if (folder.empty()) return {};
    create_private_folders(folder);
    // One an older start-up left open to others is closed. Another user's folder is not used at all:
    // whoever owns it could replace the store and everything in it.
    auto closed = close_own_folder(folder, FolderLinks::Follow);
    if (!closed && closed.error().kind == FolderRefusal::Kind::OtherOwner) return fail(app_data_folder_refused(folder));
    return {};
}

Status save_store(const fs::path& path, const StoreShape& store) {
    if (auto ours = ensure_app_data_folder(path.parent_path()); !ours) return fail(std::string(kSaveFailed) + ours.error());
    const std::string bytes = write_store_shape_pretty(store);

    // A target the player made read-only stays as it is.
    if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0) return save_failed(errno);

    // Written beside the target and renamed over it, so a crash or a full disk leaves either the old
    // store or the new one, never a torn file.
    auto report = [](const WriteFailure& failure) { return save_failed(failure.error); };
    auto out = AtomicFile::create(path, {.mode = 0600});
    if (!out) return report(out.error());
    if (auto written = out->write(bytes); !written) return report(written.error());
    if (auto committed = out->commit(); !committed) return report(committed.error());
    return {};
}

Status save_store_locked(const App& app, AppState& state, const StoreShape& store) {
    // The one door of every settings change: whatever command made it, a value past the rules is not
    // stored, in the file or (the callers take it back) in memory.
    if (auto broken = settings_rule_error(store.settings)) return fail(std::move(*broken));
    const fs::path path = store_path(app);
    if (state.store_file_unreadable.load()) {
        // The player's unreadable file is kept, before anything replaces it, by the rule of every
        // file of ours that does not parse: "launcher.json.bad", or a later name beside it when an
        // earlier broken store is kept there already.
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            auto kept = keep_aside(path, ".bad");
            if (!kept) return fail(std::string(kSaveFailed) + kept.error());
            // The broken file may still hold a session token: the copy is the player's alone, whatever
            // mode the original had. A link kept aside is left as it is.
            (void)::fchmodat(AT_FDCWD, kept->c_str(), 0600, AT_SYMLINK_NOFOLLOW);
        } else if (errno != ENOENT) {
            return save_failed(errno);
        }
        state.store_file_unreadable.store(false);
    }
    return save_store(path, store);
}

void normalize_settings(Settings& settings, const MemoryQuery& memory) {
    reset_members_with_nul(settings);
    if (settings.memoryMb == 0) settings.memoryMb = default_memory_mb(memory);
    if (settings.resolutionW == 0) settings.resolutionW = 1920;
    if (settings.resolutionH == 0) settings.resolutionH = 1080;
    if (is_blank(settings.serverAddress)) settings.serverAddress = default_server_address();

    // Blanks at the ends are dropped; what is left must be the account server's plain origin, or
    // every sign-in would go to a broken address. A value that passes keeps its letter case.
    const std::string trimmed(trim_ws(settings.authUrl));
    const std::string lowered = to_lower_unicode(trimmed);
    const std::string expected = default_auth_url();
    const bool prefix_ok = lowered.size() >= expected.size() && lowered.compare(0, expected.size(), expected) == 0;
    settings.authUrl = prefix_ok && is_maker_origin(trimmed) ? trimmed : expected;

    if (settings.scene.empty()) settings.scene = default_scene();

    // A relative game folder (a hand edit) is taken as it has been meant so far, against the working
    // folder, and stays that one folder from here on: the game runs from its instance folder, where
    // a relative path would lead somewhere else.
    if (settings.gameDir) {
        const std::string_view trimmed = trim_ws(*settings.gameDir);
        const fs::path folder{std::string(trimmed)};
        std::error_code ec;
        if (!trimmed.empty() && folder.is_relative()) {
            const fs::path absolute = fs::absolute(folder, ec);
            if (!ec) settings.gameDir = path_to_utf8(absolute);
        }
    }
}

Result<Json> store_set_settings(const AppHandle& app, AppState& state, const Json& patch) {
    auto store = state.store.lock();
    const Settings before = clone_settings(store->settings);
    if (patch.is_object()) {
        // A shallow merge into the full JSON form, read back as a whole: one bad member drops the
        // whole patch.
        Json merged = record_to_json(store->settings);
        for (auto it = patch.begin(); it != patch.end(); ++it) merged[it.key()] = it.value();
        auto read = read_record_value<Settings>(merged, ReadContext{app->memory});
        if (read) {
            // C calls would cut a member at a NUL and use another folder or address than the one
            // stored: refused like a NUL in a text argument.
            if (auto with_nul = text_with_nul(patch); with_nul && settings_have_nul(*read))
                return fail("invalid value: " + record_detail::describe(record_detail::node_from_json(*with_nul)) +
                            ", expected a string without NUL characters");
            // Refused before the repair below, which would drop such a theme without a word.
            if (auto broken = settings_rule_error(*read)) return fail(std::move(*broken));
            normalize_settings(*read, app->memory);
            store->settings = std::move(*read);
        }
    }
    const Settings reply = clone_settings(store->settings);
    // Saved even when nothing changed; a failed save is the command's error, not a silent success, and
    // leaves the settings as they were.
    if (auto saved = save_store_locked(*app, state, *store); !saved) {
        store->settings = clone_settings(before);
        return fail(saved.error());
    }
    return record_to_json(reply);
}
