#include "core/game_dir.h"

#include <string>
#include <system_error>

#include "core/fatal.h"
#include "core/host.h"
#include "core/own_folder.h"
#include "core/text.h"

namespace fs = std::filesystem;

namespace {

// The parent folder, or nothing at a root: "/" has no parent, unlike what parent_path() says.
std::optional<fs::path> parent_of(const fs::path& path) {
    if (!path.has_relative_path()) return std::nullopt;
    return path.parent_path();
}

bool entry_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

}  // namespace

fs::path default_game_dir(const App& app) {
    const PlatformProfile& profile = app.profile;
    if (profile.preferred_game_root) {
        // Anything at the root counts, a plain file included: only its metadata is read.
        if (entry_exists(*profile.preferred_game_root))
            return join_in_profile(profile, *profile.preferred_game_root, "game");
    }
    std::optional<fs::path> data = app.host ? app.host->app_data_dir() : std::nullopt;
    std::optional<fs::path> base = data ? parent_of(*data) : std::nullopt;
    if (!base || base->empty()) fatal("data dir");
    // A relative data home (XDG_DATA_HOME=rel) would put the game where the game, run from its
    // instance folder, never finds it. Only this system's paths are resolved here.
    if (profile.name == host_profile().name && base->is_relative()) {
        std::error_code ec;
        fs::path absolute = fs::absolute(*base, ec);
        if (!ec) base = std::move(absolute);
    }
    return join_in_profile(profile, join_in_profile(profile, *base, "Velmoran Launcher"), "game");
}

namespace {

// The trimmed `gameDir`, when the player picked a folder.
std::optional<fs::path> picked_game_dir(const App& app) {
    std::optional<std::string> stored;
    if (auto state = app.state()) {
        if (auto store = state->store.lock_unless_poisoned()) stored = (*store)->settings.gameDir;
    }
    if (!stored) return std::nullopt;
    const std::string_view trimmed = trim_ws(*stored);
    if (trimmed.empty()) return std::nullopt;
    return fs::path(std::string(trimmed));
}

}  // namespace

fs::path effective_game_dir(const App& app) {
    if (auto picked = picked_game_dir(app)) return std::move(*picked);
    return default_game_dir(app);
}

std::string game_folder_refused(const fs::path& folder) {
    return "папка игры принадлежит другому пользователю: " + folder.string();
}

Result<fs::path> usable_game_dir(const App& app) {
    if (auto picked = picked_game_dir(app)) return std::move(*picked);
    fs::path folder = default_game_dir(app);
    // Whoever owns the folder above could put another "game" in its place at any time.
    if (folder_owned_by_other(folder) || folder_owned_by_other(folder.parent_path()))
        return fail(game_folder_refused(folder));
    return folder;
}

fs::path game_dir_for_pick(const PlatformProfile& profile, const fs::path& pick) {
    const std::string text = pick.string();
    const bool root = !parent_of(pick) || text.ends_with(":\\") ||
                      text.ends_with(":/") || text.ends_with(":");
    if (!root) return pick;
    return join_in_profile(profile, join_in_profile(profile, pick, "Velmoran"), "game");
}

fs::path resources_dir_among(const std::optional<fs::path>& executable, const fs::path& install_data_dir,
                             const std::optional<fs::path>& app_data_dir) {
    if (executable) {
        if (auto folder = parent_of(*executable)) {
            if (entry_exists(*folder / "resources")) return *folder / "resources";
            std::optional<fs::path> up = folder;
            for (int i = 0; i < 3 && up; ++i) up = parent_of(*up);
            if (up && entry_exists(*up / "resources")) return *up / "resources";
        }
    }
    if (entry_exists(install_data_dir / "resources")) return install_data_dir / "resources";
    if (app_data_dir) return *app_data_dir / "resources";
    return fs::path(".") / "resources";
}
