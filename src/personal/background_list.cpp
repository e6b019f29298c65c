#include "personal/background_list.h"

#include <algorithm>
#include <array>
#include <set>
#include <system_error>

#include "core/game_dir.h"
#include "core/text.h"
#include "personal/personal_commands.h"
#include "personal/personal_dirs.h"
#include "core/host.h"
#include "personal/media_check.h"
#include "personal/media_verdicts.h"
#include "personal/web_view_verdicts.h"
#include "platform/process_paths.h"

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 7> kEndings = {".png", ".jpg", ".jpeg", ".webp", ".gif", ".mp4", ".webm"};

}  // namespace

bool has_background_ending(std::string_view name) {
    const std::string lower = to_lower_unicode(name);
    return std::ranges::any_of(kEndings, [&](std::string_view ending) { return lower.ends_with(ending); });
}

std::vector<std::string> filter_background_files(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        // A name that is not UTF-8 could only be listed with replacement characters, and that name
        // leads nowhere: the page could neither show the file nor remove it. Such files are left
        // out, as the player left them.
        std::string raw = it->path().filename().native();
        if (to_valid_utf8(raw) != raw) continue;
        if (has_background_ending(raw)) names.push_back(std::move(raw));
    }
    return names;
}

std::string background_category(std::string_view stem) {
    struct Row {
        std::string_view category;
        std::vector<std::string_view> stems;
    };
    static const std::array<Row, 4> rows = {{
        {"Город", {"city", "ruins"}},
        {"Космос", {"space", "storm", "aurora"}},
        {"Пустоши", {"desert", "canyon", "volcano"}},
        {"Природа", {"lake", "birch", "swamp", "autumn", "forest", "meadow", "winter", "sunrise", "mountains"}},
    }};
    for (const Row& row : rows)
        if (std::ranges::find(row.stems, stem) != row.stems.end()) return std::string(row.category);
    return "Свои";
}

std::string_view background_media_type(std::string_view path_text) {
    const std::string lower = to_lower_unicode(path_text);
    if (lower.ends_with(".jpg") || lower.ends_with(".jpeg")) return "image/jpeg";
    if (lower.ends_with(".webp")) return "image/webp";
    if (lower.ends_with(".gif")) return "image/gif";
    if (lower.ends_with(".mp4")) return "video/mp4";
    if (lower.ends_with(".webm")) return "video/webm";
    return "image/png";
}

std::string background_stem(std::string_view name) {
    // Not the library's stem: that keeps the dots before the extension ("x..png" would give "x.") and
    // calls ".png" a stem of its own.
    std::string_view stem = name.substr(0, std::min(name.rfind('.'), name.size()));
    while (stem.ends_with('.')) stem.remove_suffix(1);
    return std::string(stem);
}

BackgroundEntry background_entry(const fs::path& folder, const std::string& name, bool builtin) {
    const std::string stem = background_stem(name);
    std::string display = stem;
    std::ranges::replace(display, '-', ' ');
    std::ranges::replace(display, '_', ' ');
    return {
        .id = (builtin ? "b:" : "u:") + name,
        .name = std::move(display),
        .file = path_to_utf8(folder / name),
        .builtin = builtin,
        .category = background_category(stem),
    };
}

std::vector<BackgroundEntry> list_background_folders(const fs::path& builtin_folder, const fs::path& user_folder,
                                                     const BackgroundsChanged& changed) {
    std::vector<BackgroundEntry> list;
    std::set<std::string> listed;
    for (const auto& [folder, builtin] : {std::pair{builtin_folder, true}, std::pair{user_folder, false}}) {
        std::vector<std::string> names = filter_background_files(folder);
        std::ranges::sort(names);  // byte order of the UTF-8 text
        for (std::string& name : names) {
            if (!listed.insert(name).second) continue;
            // What the page could not be given is not offered (a folder, a pipe, a link to a device, a
            // file past the size limit, a format not measured, a picture or video past its bounds):
            // the page shows its first background in place of a current one that is not listed, until
            // a video not measured yet is. Nor one whose name says another format than it holds: the
            // page plays a file by its ending.
            const fs::path file = folder / name;
            if (!ending_names_format(name, known_media_format(file))) continue;
            const auto verdict = listed_background_verdict(file, changed);
            if (!verdict || !*verdict) continue;
            list.push_back(background_entry(folder, name, builtin));
        }
    }
    return list;
}

fs::path builtin_backgrounds_dir(const App& app) { return resources_dir(app) / "backgrounds"; }

BackgroundsChanged backgrounds_changed_event(const App& app, VideoWait wait) {
    if (!app.host || wait == VideoWait::Here) return {};
    // One listener per host: the page hears once of each video, however many times it listed.
    return BackgroundsChanged(app.host.get(), [host = std::weak_ptr<Host>(app.host)] {
        if (auto alive = host.lock()) alive->emit(kBackgroundsChangedEvent, "null");
    });
}

void start_measuring_backgrounds(const App& app) {
    if (auto changed = backgrounds_changed_event(app))
        (void)list_background_folders(builtin_backgrounds_dir(app), backgrounds_dir(app), changed);
}

std::vector<BackgroundEntry> list_backgrounds(const App& app, VideoWait wait) {
    ensure_builtin_assets(app);
    auto list = list_background_folders(builtin_backgrounds_dir(app), backgrounds_dir(app),
                                        backgrounds_changed_event(app, wait));
    std::erase_if(list, [&](BackgroundEntry& entry) {
        const WebViewVerdict verdict = web_view_verdict_of_file(app, entry.file);
        entry.held = verdict == WebViewVerdict::Held;
        return verdict == WebViewVerdict::Refused;
    });
    return list;
}

std::optional<fs::path> background_file_of_id(const App& app, std::string_view id) {
    const bool builtin = id.starts_with("b:");
    if (!builtin && !id.starts_with("u:")) return std::nullopt;
    const std::string name(id.substr(2));
    // A name of one of the folders' entries, as the listing takes them.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        to_valid_utf8(name) != name || !has_background_ending(name))
        return std::nullopt;
    ensure_builtin_assets(app);
    std::error_code ec;
    const fs::path in_builtin = builtin_backgrounds_dir(app) / name;
    if (builtin) return fs::exists(fs::symlink_status(in_builtin, ec)) ? std::optional(in_builtin) : std::nullopt;
    if (fs::exists(fs::symlink_status(in_builtin, ec))) return std::nullopt;  // the built-in one is listed
    const fs::path in_user = backgrounds_dir(app) / name;
    return fs::exists(fs::symlink_status(in_user, ec)) ? std::optional(in_user) : std::nullopt;
}

bool background_is_pending(const App& app, std::string_view id) {
    const auto changed = backgrounds_changed_event(app);
    const auto file = background_file_of_id(app, id);
    if (!changed || !file) return false;
    // Never listed under a name that says another format than it holds: nothing to wait for.
    const std::string name = file->filename().string();
    if (!ending_names_format(name, known_media_format(*file))) return false;
    return background_being_measured(*file, changed);
}

std::optional<BackgroundEntry> find_background_by_suffix(std::vector<BackgroundEntry> list, std::string_view suffix) {
    for (BackgroundEntry& entry : list)
        if (std::string_view(entry.file).ends_with(suffix)) return std::move(entry);
    return std::nullopt;
}

Json write_background_entry(const BackgroundEntry& entry) {
    Json out = Json::object();
    out["id"] = entry.id;
    out["name"] = entry.name;
    out["file"] = entry.file;
    out["builtin"] = entry.builtin;
    out["category"] = entry.category;
    out["held"] = entry.held;
    return out;
}

Json write_background_list(const std::vector<BackgroundEntry>& list) {
    Json out = Json::array();
    for (const BackgroundEntry& entry : list) out.push_back(write_background_entry(entry));
    return out;
}
