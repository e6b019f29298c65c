#include "core/store_file.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <system_error>
#include <unordered_set>

#include "core/atomic_file.h"
#include "core/constants.h"
#include "core/fatal.h"
#include "core/file_io.h"
#include "core/own_folder.h"
#include "core/record_reader.h"
#include "core/records_json.h"
#include "core/text.h"
#include "core/read_back.h"
#include "core/text_bounds.h"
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

// The settings' texts with their bounds and the value each takes back when a hand edit left it
// unusable: the default it has when its key is missing.
struct SettingsText {
    std::string Settings::*member;
    TextBound bound;
    std::string (*fallback)();
};
std::string no_text() { return {}; }
constexpr SettingsText kSettingsTexts[] = {
    {&Settings::nickname, kNicknameBound, no_text},
    {&Settings::authUrl, kAuthUrlBound, default_auth_url},
    {&Settings::backgroundId, kBackgroundIdBound, default_background_id},
    {&Settings::scene, kSceneBound, default_scene},
    {&Settings::jvmArgs, kJvmArgsBound, no_text},
    {&Settings::serverAddress, kServerAddressBound, default_server_address},
};
// These are absent when unusable.
struct OptionalSettingsText {
    std::optional<std::string> Settings::*member;
    TextBound bound;
};
constexpr OptionalSettingsText kOptionalSettingsTexts[] = {
    {&Settings::javaPath, kJavaPathBound},
    {&Settings::gameDir, kGameDirBound},
};

// The first settings text that holds a NUL.
std::optional<std::string> settings_text_with_nul(const Settings& s) {
    for (const SettingsText& text : kSettingsTexts)
        if (has_nul(s.*text.member)) return s.*text.member;
    for (const OptionalSettingsText& text : kOptionalSettingsTexts)
        if (has_nul(s.*text.member)) return *(s.*text.member);
    if (s.userTheme)
        if (auto found = text_with_nul(record_to_json(*s.userTheme))) return found->get<std::string>();
    return std::nullopt;
}

bool settings_have_nul(const Settings& s) { return settings_text_with_nul(s).has_value(); }

// A member a hand edit left with a NUL, or past its bound (a hand edit, or a store an older launcher
// wrote: every later save would write megabytes), goes back to the default it has when its key is
// missing; a theme goes whole.
void reset_unusable_members(Settings& s) {
    for (const SettingsText& text : kSettingsTexts)
        if (has_nul(s.*text.member) || !fits_bound(s.*text.member, text.bound)) s.*text.member = text.fallback();
    for (const OptionalSettingsText& text : kOptionalSettingsTexts)
        if (has_nul(s.*text.member) || (s.*text.member && !fits_bound(*(s.*text.member), text.bound)))
            (s.*text.member).reset();
    if (theme_has_nul(s.userTheme) || (s.userTheme && !check_theme_texts(*s.userTheme))) s.userTheme.reset();
}

// The first text past its bound, as the refusal's text.
Status check_bounds(std::initializer_list<std::pair<std::string_view, TextBound>> texts) {
    for (const auto& [text, bound] : texts)
        if (auto fits = check_bound(text, bound); !fits) return fits;
    return {};
}

Status check_skin_texts(const Skin& skin) {
    return check_bounds({{skin.model, kSkinModelBound}, {skin.file.value_or(""), kSkinFileBound}});
}
Status check_background_texts(const BgRef& background) {
    return check_bounds(
        {{background.id, kBackgroundIdBound}, {background.name, kBgRefNameBound}, {background.file, kBgRefFileBound}});
}
Status check_session_texts(const AuthState& session) {
    return check_bounds({{session.token, kTokenBound}, {session.nick, kSessionNickBound}, {session.uuid, kSessionUuidBound}});
}

// The store's texts outside the settings.
Status check_other_store_texts(const StoreShape& store) {
    if (store.skin)
        if (auto fits = check_skin_texts(*store.skin); !fits) return fits;
    if (store.backgrounds.size() > kMaxBackgroundRefs)
        return fail("Фонов в списке больше " + std::to_string(kMaxBackgroundRefs));
    for (const BgRef& background : store.backgrounds)
        if (auto fits = check_background_texts(background); !fits) return fits;
    if (auto fits = check_bounds({{store.lastVersion, kLastVersionBound}, {store.lastServer, kLastServerBound}}); !fits)
        return fits;
    if (store.auth)
        if (auto fits = check_session_texts(*store.auth); !fits) return fits;
    return {};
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

// The repair's rules that make a value usable without dropping it: the memory tier, the window size,
// the two addresses, the scene and a relative game folder.
void apply_settings_rules(Settings& settings, const MemoryQuery& memory) {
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

}  // namespace

std::optional<std::string> settings_nul_error(const Settings& settings) {
    const auto text = settings_text_with_nul(settings);
    if (!text) return std::nullopt;
    return "invalid value: " + record_detail::describe(record_detail::node_from_json(Json(*text))) +
           ", expected a string without NUL characters";
}

std::optional<std::string> settings_rule_error(const Settings& settings) {
    if (auto nul = settings_nul_error(settings)) return nul;
    // The theme first: applying one copies its background id into backgroundId, and the refusal names
    // where the text came from.
    if (settings.userTheme)
        if (auto fits = check_theme_texts(*settings.userTheme); !fits) return fits.error();
    for (const SettingsText& text : kSettingsTexts)
        if (auto fits = check_bound(settings.*text.member, text.bound); !fits) return fits.error();
    for (const OptionalSettingsText& text : kOptionalSettingsTexts)
        if (settings.*text.member)
            if (auto fits = check_bound(*(settings.*text.member), text.bound); !fits) return fits.error();
    return std::nullopt;
}

std::optional<std::string> store_rule_error(const StoreShape& store) {
    if (auto broken = settings_rule_error(store.settings)) return broken;
    if (auto fits = check_other_store_texts(store); !fits) return fits.error();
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
    // Within the bounds of its texts a store is far smaller than this; the rule beneath them keeps a
    // store whatever it holds (a hand-edited list of backgrounds) to what the next start reads.
    if (auto fits = check_read_back(bytes, kStoreFileLimit); !fits) return fits;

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
    // The one door of every store change: whatever command made it, a value past the rules is not
    // stored, in the file or (the callers take it back) in memory.
    if (auto broken = store_rule_error(store)) return fail(std::move(*broken));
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
    // Members are usable before the rules look at them: none holds a NUL or megabytes.
    reset_unusable_members(settings);
    apply_settings_rules(settings, memory);
    // A relative game folder made absolute may have passed its bound.
    if (settings.gameDir && !fits_bound(*settings.gameDir, kGameDirBound)) settings.gameDir.reset();
}

void normalize_store(StoreShape& store, const MemoryQuery& memory) {
    normalize_settings(store.settings, memory);
    if (store.skin && !check_skin_texts(*store.skin)) store.skin.reset();
    std::unordered_set<std::string> files;
    std::erase_if(store.backgrounds, [&](const BgRef& background) {
        return !check_background_texts(background) || !files.insert(background.file).second;
    });
    if (store.backgrounds.size() > kMaxBackgroundRefs) store.backgrounds.resize(kMaxBackgroundRefs);
    if (!fits_bound(store.lastVersion, kLastVersionBound)) store.lastVersion = default_last_version();
    if (!fits_bound(store.lastServer, kLastServerBound)) store.lastServer = default_last_server();
    // A session the store cannot keep signs the player out; the next sign-in brings a new one.
    if (store.auth && !check_session_texts(*store.auth)) store.auth.reset();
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
            // The repair's rules; what they cannot make usable (a text past its bound, a theme past
            // its own, a relative game folder that would be once made absolute) is refused here, where
            // normalize_settings would drop it without a word.
            apply_settings_rules(*read, app->memory);
            if (auto broken = settings_rule_error(*read)) return fail(std::move(*broken));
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
