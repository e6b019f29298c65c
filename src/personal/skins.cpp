// The skin commands. Each takes the store lock twice at most: once to copy the account address and
// the session token for the upload, once to change the stored Skin and save. Files of the skins and
// game folders are read and written with the lock released.
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "core/atomic_file.h"
#include "core/base64.h"
#include "core/file_io.h"
#include "core/safe_path.h"
#include "core/store_file.h"
#include "net/file_checks.h"
#include "personal/builtin_assets.h"
#include "personal/personal_commands.h"
#include "personal/personal_dirs.h"
#include "personal/skin_game_files.h"
#include "personal/skin_picture.h"
#include "personal/skin_store.h"
#include "personal/skin_sync.h"

namespace fs = std::filesystem;

template <>
const RecordSpec<SkinState>& record_spec<SkinState>() {
    static const RecordSpec<SkinState> spec{"SkinState", {
        required("pngBase64", &SkinState::pngBase64),
        required("model", &SkinState::model),
    }};
    return spec;
}

namespace {

// The largest Base64 text that can decode to kMaxSkinBytes; anything longer is refused unread.
constexpr std::size_t kMaxSkinBase64 = (kMaxSkinBytes + 2) / 3 * 4;

// Where an upload goes, copied from the store; no token means signed out, and nothing is uploaded.
struct UploadTarget {
    std::string auth_url;
    std::optional<std::string> token;
};

UploadTarget copy_upload_target(AppState& state) {
    auto store = state.store.lock();
    UploadTarget target{store->settings.authUrl, std::nullopt};
    if (store->auth) target.token = store->auth->token;
    return target;
}

// A skin that cannot be saved is not kept in memory either (update_store takes it back); the commands
// then answer null, which the page shows as a skin that could not be saved.
Status store_skin(const AppHandle& app, AppState& state, std::optional<Skin> skin) {
    return update_store(*app, state, [&](StoreShape& store) { store.skin = std::move(skin); });
}

// A regular file (links followed) larger than any skin.
bool larger_than_a_skin(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::status(path, ec))) return false;
    const auto size = fs::file_size(path, ec);
    return !ec && size > kMaxSkinBytes;
}

// The bytes of a skin file when it holds a skin. The page and the game are handed only a measured
// picture, whoever put the file there: one that holds anything else (a BMP, an SVG, a PNG of
// thousands of pixels a side, which the web process would hold at every start) is kept aside as
// "<name>.bad" for the player and the default skin stands in. A file that cannot be read stays.
std::optional<std::string> read_skin_file(const fs::path& path) {
    auto bytes = read_file_up_to(path, kMaxSkinBytes);
    if (bytes && is_skin_png(*bytes)) return std::move(*bytes);
    if (bytes || larger_than_a_skin(path)) (void)keep_aside(path, ".bad");
    return std::nullopt;
}

// The skin a data URL carries: its Base64 piece decoded, within the size of a skin, and a skin.
std::optional<std::string> skin_of_data_url(std::string_view data_url) {
    const auto piece = data_url_payload(data_url);
    if (!piece || piece->size() > kMaxSkinBase64) return std::nullopt;
    auto png = base64_decode(*piece);
    if (!png || png->size() > kMaxSkinBytes || !is_skin_png(*png)) return std::nullopt;
    return std::move(*png);
}

Json reply_state(const AppHandle& app, AppState& state) { return record_to_json(load_skin_state(*app, state)); }

}  // namespace

std::string skin_model_of(std::string_view requested) { return requested == "slim" ? "slim" : "default"; }

SkinState load_skin_state(const App& app, AppState& state) {
    ensure_builtin_assets(app);
    std::string model = "classic";
    std::optional<std::string> file;
    {
        auto store = state.store.lock();
        if (store->skin) {
            model = store->skin->model;
            file = store->skin->file;
        }
    }

    const fs::path dir = skins_dir(app);
    std::optional<std::string> bytes;
    if (file) {
        // The stored name stays inside the skins folder; one that leads out of it reads as missing.
        // A missing chosen file shows the built-in skin, not "default.png".
        if (auto path = safe_join(dir, *file)) bytes = read_skin_file(*path);
    } else {
        bytes = read_skin_file(dir / "default.png");
    }
    if (!bytes) bytes = std::string(reinterpret_cast<const char*>(DefaultSkinPng.data()), DefaultSkinPng.size());
    return {base64_encode(*bytes), std::move(model)};
}

Result<Json> skin_get(const AppHandle& app, AppState& state) { return reply_state(app, state); }

Result<Json> skin_check(const std::string& data_url) { return skin_of_data_url(data_url).has_value(); }

Result<Json> skin_set(const AppHandle& app, AppState& state, SkinPayloadIn payload) {
    // The page redraws a dropped picture on a canvas first; a call that did not is held to the same
    // rule as the site skin: a PNG of a skin's size that decodes whole.
    auto png = skin_of_data_url(payload.dataUrl);
    if (!png) return nullptr;
    const auto piece = data_url_payload(payload.dataUrl);
    const std::string model = skin_model_of(payload.model);

    const fs::path dir = skins_dir(*app);
    std::error_code ec;
    fs::create_directories(dir, ec);
    // A new file: an earlier skin is never written over, even one stored within the same millisecond.
    const auto written = write_file_new(dir / ("skin-" + std::to_string(now_ms()) + ".png"), *png);
    if (!written) return nullptr;
    const std::string name = written->filename().string();

    expect_store_unlocked(state);
    UploadTarget target = copy_upload_target(state);
    if (!store_skin(app, state, Skin{model, name})) {
        // Nothing of the change stays: not the new file, not the game's skin, not the upload.
        ::unlink((dir / name).c_str());
        return nullptr;
    }
    apply_skin_to_game(*app, *png, model);
    if (target.token)
        spawn_skin_upload(std::move(target.auth_url), std::move(*target.token),
                          "data:image/png;base64," + std::string(*piece), model, false);
    return reply_state(app, state);
}

Result<Json> skin_set_model(const AppHandle& app, AppState& state, const std::string& model) {
    const std::string m = skin_model_of(model);
    UploadTarget target = copy_upload_target(state);
    auto saved = update_store(*app, state, [&](StoreShape& store) {
        std::optional<std::string> file = store.skin ? store.skin->file : std::nullopt;
        store.skin = Skin{m, std::move(file)};
    });
    if (!saved) return nullptr;
    if (target.token) spawn_skin_upload(std::move(target.auth_url), std::move(*target.token), std::nullopt, m, false);
    return reply_state(app, state);
}

Result<Json> skin_reset(const AppHandle& app, AppState& state) {
    UploadTarget target = copy_upload_target(state);
    if (!store_skin(app, state, std::nullopt)) return nullptr;
    clear_game_skin_hash(*app);
    if (target.token)
        spawn_skin_upload(std::move(target.auth_url), std::move(*target.token), std::nullopt, "classic", true);
    return reply_state(app, state);
}
