#include "personal/skin_game_files.h"

#include <optional>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>


#include "core/file_io.h"
#include "core/game_dir.h"
#include "core/game_folders.h"
#include "core/read_back.h"
#include "core/text.h"
#include "net/hashing.h"
#include "personal/skin_mod_settings.h"
#include "personal/skin_picture.h"

namespace fs = std::filesystem;

namespace {

// nlohmann::json (not our ordered Json) keeps members in a std::map of std::string: byte order,
// whatever order the mod wrote them in.
using SortedJson = nlohmann::json;

// The file's JSON value; nothing when it is missing, unreadable, not UTF-8, not JSON or past the JSON
// limits.
std::optional<SortedJson> read_mod_settings(const fs::path& path) {
    // A file larger than a settings file can be is refused by its size, without reading it.
    auto text = read_file_up_to(path, kModSettingsMaxBytes);
    if (!text) return std::nullopt;
    return read_mod_settings_text(*text);
}

// The file's value; a file that is there but cannot be read as JSON is kept as "<name>.bak" first, so
// the mod's other settings are not lost when ours are written in its place.
std::optional<SortedJson> read_or_keep_aside(const fs::path& path) {
    auto value = read_mod_settings(path);
    std::error_code ec;
    if (!value && fs::is_regular_file(fs::symlink_status(path, ec))) (void)keep_aside(path, ".bak");
    return value;
}

// A value the reader would refuse once written is not written: the mod's file stays as it was. What
// stands at the name and is no file (an empty folder, a link) gives way, as at every record's name; a
// file keeps its permission bits, which let the launcher read it (it was read, or kept aside).
void write_mod_settings(const fs::path& path, const SortedJson& value) {
    const std::string text = write_mod_settings_text(value);
    if (!check_read_back(text, kModSettingsFileLimit) || !clear_record_name(path)) return;
    (void)write_read_back(path, text, kModSettingsFileLimit);
}

// The image the game's skin mods read. What stands at its name and is no file (an empty folder, a
// link, a pipe) gives way, as at a record's name; a file's bits are kept with the owner's read and
// write, so the game, under the same user, can read it. A failure is passed over.
void write_skin_image(const fs::path& path, std::string_view png) {
    if (clear_record_name(path)) (void)write_file_atomic(path, png);
}

// The settings are read and written in the game's own "config", never through a link standing there
// (it gives way to a real folder). The folder is not created otherwise: the mods own it.
bool config_is_own(const fs::path& game) {
    std::error_code ec;
    return !fs::is_symlink(fs::symlink_status(game / "config", ec)) || make_game_folder(game, "config").has_value();
}

}  // namespace

void apply_skin_to_game(const App& app, std::string_view png, std::string_view model) {
    // The game's skin mods get a measured skin or nothing, whichever road brought it.
    if (!is_skin_png(png)) return;
    // A default game folder of another user gets nothing of ours.
    const auto usable = usable_game_dir(app);
    if (!usable) return;
    const fs::path& game = *usable;
    if (!make_game_folder(game, fs::path("quickskin") / "skins")) return;

    const std::string hash = sha1_hex(png);
    write_skin_image(game / "quickskin" / "skins" / "velmoran-skin.png", png);
    if (make_game_folder(game, "vlskin-skins")) write_skin_image(game / "vlskin-skins" / "velmoran-skin.png", png);

    if (!config_is_own(game)) return;
    const fs::path config = game / "config";
    // A broken file is taken over with a fresh object; a valid value of another kind is the mod's
    // business and is only rewritten in our layout.
    const fs::path client_path = config / "quickskin-client.json";
    SortedJson client = read_or_keep_aside(client_path).value_or(SortedJson::object());
    if (client.is_object()) {
        client["activeSkinHash"] = hash;
        client["activeModelType"] = std::string(model);
    }
    write_mod_settings(client_path, client);

    const fs::path preferences_path = config / "skin-preferences.json";
    SortedJson preferences =
        read_or_keep_aside(preferences_path).value_or(SortedJson{{"preferences", SortedJson::object()}});
    if (!preferences.is_object()) return;
    auto entries = preferences.find("preferences");
    if (entries == preferences.end() || !entries->is_object()) return;
    (*entries)[hash] = SortedJson{{"modelType", std::string(model)}};
    write_mod_settings(preferences_path, preferences);
}

void clear_game_skin_hash(const App& app) {
    const auto usable = usable_game_dir(app);
    if (!usable) return;
    const fs::path path = *usable / "config" / "quickskin-client.json";
    if (!config_is_own(*usable)) return;
    auto client = read_mod_settings(path);
    if (!client) return;
    if (client->is_object()) (*client)["activeSkinHash"] = "";
    write_mod_settings(path, *client);
}
