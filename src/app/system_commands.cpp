#include "app/system_commands.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/constants.h"
#include "core/game_dir.h"
#include "core/store_file.h"
#include "core/text.h"
#include "game/copy_dir.h"
#include "platform/disk_space.h"
#include "platform/memory.h"
#include "core/host.h"

namespace fs = std::filesystem;

namespace {

// Path equality element by element, without touching the disk: "a//b/" and "a/b" are one path, as
// are "a/./b" and "a/b"; ".." is left alone.
bool same_path(const fs::path& a, const fs::path& b) {
    auto elements = [](const fs::path& p) {
        std::vector<fs::path> out;
        bool first = true;
        for (const fs::path& part : p) {
            if (part.empty() || (part == "." && !first)) continue;
            out.push_back(part);
            first = false;
        }
        return out;
    };
    return elements(a) == elements(b);
}

// The system trees of a Linux machine, where a game folder has no business.
bool in_linux_system_tree(const fs::path& absolute) {
    if (!absolute.is_absolute()) return false;
    const fs::path relative = absolute.relative_path();
    auto first = relative.begin();
    if (first == relative.end() || first->empty()) return true;  // "/" itself
    static constexpr std::array<std::string_view, 12> kTrees = {
        "bin", "boot", "dev", "etc", "lib", "lib64", "proc", "run", "sbin", "sys", "usr", "var"};
    for (std::string_view tree : kTrees)
        if (first->native() == tree) return true;
    return false;
}

bool is_system_folder(const std::string& dst) {
    const std::string lower = to_lower_unicode(dst);
    if (lower.size() > 1 && (lower.ends_with(":\\") || lower.ends_with(":/"))) return true;
    for (std::string_view word : {"windows", "system32", "program files", "system volume information"})
        if (lower.find(word) != std::string::npos) return true;

    // The folder as written (made absolute) and as it resolves through links that already exist.
    std::error_code ec;
    const fs::path absolute = fs::absolute(dst, ec);
    if (ec) return false;
    if (in_linux_system_tree(absolute.lexically_normal())) return true;
    const fs::path resolved = fs::weakly_canonical(absolute, ec);
    return !ec && in_linux_system_tree(resolved);
}

std::optional<fs::path> canonical_or_none(const fs::path& path) {
    std::error_code ec;
    fs::path out = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    return out;
}

// The folders create_directories(target) would make, deepest first.
std::vector<fs::path> missing_folders(const fs::path& target) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::path folder = target; folder.has_relative_path(); folder = folder.parent_path()) {
        if (fs::symlink_status(folder, ec).type() != fs::file_type::not_found) break;
        out.push_back(folder);
    }
    return out;
}

}  // namespace

Result<Json> app_version() { return Json(std::string(velmoran::kAppVersion)); }

Result<Json> app_pick_java(const AppHandle& app) {
    const PlatformProfile& profile = app->profile;
    // The filter keeps its original name; on Linux it matches the program by its whole name.
    const FileFilter filter{"java.exe", profile.java_extensions, profile.java_file_names};
    const DialogChoice choice = app->host->open_file_dialog({filter});
    if (choice.kind != DialogChoice::Kind::Path) return Json(nullptr);
    const std::string text = choice.path.string();
    if (to_valid_utf8(text) != text) return Json(nullptr);
    return Json(text);
}

Result<Json> app_open_external(const AppHandle& app, const std::string& url) {
    // Only web pages: the exact, case-sensitive prefix keeps file:, custom schemes and the like out.
    if (url.starts_with("https://")) (void)app->host->open_url(url);
    return Json(nullptr);
}

Result<Json> app_open_game_dir(const AppHandle& app) {
    // gameDir can name any path (a hand-edited store); opening a file would run its handler.
    const fs::path dir = effective_game_dir(*app);
    std::error_code ec;
    if (fs::is_directory(dir, ec)) (void)app->host->open_path(dir);
    return Json(nullptr);
}

Result<Json> app_pick_game_dir(const AppHandle& app, AppState& state) {
    const DialogChoice choice = app->host->pick_folder_dialog();
    if (choice.kind == DialogChoice::Kind::Cancelled) return Json(nullptr);
    if (choice.kind == DialogChoice::Kind::NotPlainPath) return fail("Некорректный путь");

    std::error_code ec;
    // Stored as the absolute folder it stands for now (see normalize_settings).
    fs::path target = game_dir_for_pick(app->profile, choice.path);
    if (target.is_relative()) {
        fs::path absolute = fs::absolute(target, ec);
        if (!ec) target = std::move(absolute);
    }
    // A folder that cannot be made is reported here rather than stored and met again at the launch.
    const std::vector<fs::path> made = missing_folders(target);
    fs::create_directories(target, ec);
    if (ec) return fail(ec.message());

    const fs::path before = effective_game_dir(*app);
    const std::string text = path_to_utf8(target);
    auto saved = update_store(*app, state, [&](StoreShape& store) { store.settings.gameDir = text; });
    if (!saved) {
        // Nothing names the folders made for a choice that was not kept; only empty ones go.
        for (const fs::path& folder : made)
            if (!fs::remove(folder, ec)) break;
        return fail(saved.error());
    }
    if (!same_path(before, target)) *state.game_dir_before_pick.lock() = before;
    return Json(text);
}

Result<Json> app_reset_game_dir(const AppHandle& app, AppState& state) {
    auto saved = update_store(*app, state, [](StoreShape& store) { store.settings.gameDir.reset(); });
    if (!saved) return fail(saved.error());
    return Json(path_to_utf8(default_game_dir(*app)));
}

Result<Json> app_get_game_dir(const AppHandle& app) { return Json(path_to_utf8(effective_game_dir(*app))); }

Result<Json> app_get_disk_free(const std::string& path) {
    const auto bytes = free_bytes(path);
    if (!bytes) return Json(nullptr);
    return Json(*bytes >> 30);
}

Result<Json> app_get_system_memory() {
    const auto mib = system_memory_query()();
    return Json(mib ? static_cast<std::uint32_t>(*mib) : std::uint32_t{16384});
}

Result<Json> app_migrate_game_dir(const AppHandle& app, const std::string& src, const std::string& dst) {
    std::error_code ec;
    (void)fs::status(src, ec);
    if (ec) return Json(nullptr);
    if (same_path(src, dst)) return Json(nullptr);

    // Only the launcher's own game folders may be copied, as they are at this moment: the default one,
    // the one in effect and the one in effect before the last pick (the page copies from there right
    // after a pick).
    std::vector<fs::path> allowed;
    if (auto folder = canonical_or_none(default_game_dir(*app))) allowed.push_back(*folder);
    if (auto folder = canonical_or_none(effective_game_dir(*app))) allowed.push_back(*folder);
    if (auto state = app->state()) {
        const std::optional<fs::path> before = *state->game_dir_before_pick.lock();
        if (before)
            if (auto folder = canonical_or_none(*before)) allowed.push_back(*folder);
    }

    const fs::path source = fs::canonical(src, ec);
    if (ec) return fail("Некорректная исходная папка: " + ec.message());
    if (std::find(allowed.begin(), allowed.end(), source) == allowed.end())
        return fail("Исходная папка не является директорией игры Velmoran");

    if (is_system_folder(dst))
        return fail("Выбранная папка является системной и не может использоваться для установки игры");

    fs::create_directories(dst, ec);
    if (ec) return fail(ec.message());
    if (auto copied = copy_dir(source, dst); !copied) return fail(copied.error());
    return Json(nullptr);
}

Result<Json> app_set_last_server(const AppHandle& app, AppState& state, const std::string& id) {
    auto saved = update_store(*app, state, [&](StoreShape& store) { store.lastServer = id; });
    if (!saved) return fail(saved.error());
    return Json(nullptr);
}
