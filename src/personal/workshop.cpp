// The workshop commands: the local catalogue of themes listed, added to, installed from, taken back
// and liked. Each reads the whole list and writes it back whole; none of them reaches a server.
#include "personal/personal_commands.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "core/base64.h"
#include "core/records_json.h"
#include "core/store_file.h"
#include "net/file_checks.h"
#include "personal/media_verdicts.h"
#include "personal/personal_records_json.h"
#include "personal/theme_background.h"
#include "personal/theme_file.h"
#include "personal/web_view_verdicts.h"
#include "personal/workshop_file.h"

namespace {

// Counters stop at their largest value rather than wrap round to zero.
std::uint64_t plus_one(std::uint64_t n) { return n == std::numeric_limits<std::uint64_t>::max() ? n : n + 1; }

}  // namespace

Result<Json> workshop_list(const AppHandle& app) {
    auto [list, on_disk, unmeasured] = open_workshop(*app);
    // At most one work is installed: the first one that says so keeps the flag.
    bool seen_installed = false;
    bool repaired = false;
    for (WorkshopItem& item : list) {
        if (!item.installed) continue;
        if (seen_installed) {
            item.installed = false;
            repaired = true;
        }
        seen_installed = true;
    }
    // A repair that cannot be written is made again next time; the reply is right either way.
    if (repaired) (void)save_workshop(*app, list, on_disk);
    return workshop_reply(*app, list, unmeasured);
}

Result<Json> workshop_publish(const AppHandle& app, AppState& state, WorkshopItem item) {
    auto [list, on_disk, unmeasured] = open_workshop(*app);
    item.id = "w-" + std::to_string(now_ms());
    const std::string nickname = state.store.lock()->settings.nickname;
    if (nickname.empty()) item.author = "Игрок";
    item.created = now_ms();
    list.push_back(std::move(item));
    if (auto saved = save_workshop(*app, list, on_disk); !saved) return fail(saved.error());
    return record_to_json(list.back());
}

Result<Json> workshop_install(const AppHandle& app, AppState& state, const std::string& id) {
    auto [list, on_disk, unmeasured] = open_workshop(*app);
    const auto chosen = std::find_if(list.begin(), list.end(), [&](const WorkshopItem& w) { return w.id == id; });
    if (chosen == list.end()) return fail("Работа не найдена");
    UserTheme theme = clone_user_theme(chosen->theme);
    const std::optional<std::string> preview = chosen->preview;
    const std::vector<WorkshopItem> before = list;

    for (WorkshopItem& item : list) {
        item.installed = item.id == id;
        if (item.installed) item.downloads = plus_one(item.downloads);
    }
    if (auto saved = save_workshop(*app, list, on_disk); !saved) return fail(saved.error());

    // Once the list is saved, a preview that carries a picture becomes the player's background. A
    // picture that cannot be written is left out like one that does not decode, so the settings never
    // point at a missing file.
    std::optional<std::string> background_id;
    // The list's reader has held the preview to the picture bounds (work_preview_bytes); the writer of
    // the picture measures the bytes once more, as it does every background it writes, and names the
    // file by what it holds. Only the Base64 is read here: a video is not measured a third time.
    if (preview) {
        if (auto picture = base64_data_url_bytes(*preview)) {
            // The player picked it: a preview held since the web process ended is shown again.
            (void)release_held_bytes(*app, *picture);
            auto saved = save_theme_background(*app, "workshop-", *picture);
            if (saved) {
                background_id = std::move(*saved);
            } else if (is_not_checked_now(saved.error())) {
                // The preview's verdict went from the kept ones and its check said nothing now: the
                // install is not made without it.
                (void)save_workshop(*app, before, WorkshopOnDisk::ListOrNothing);
                return fail(saved.error());
            }
        }
    }

    auto saved = update_store(*app, state, [&](StoreShape& store) {
        store.settings.userTheme = clone_user_theme(theme);
        if (background_id)
            store.settings.backgroundId = *background_id;
        else if (theme.bgId)
            store.settings.backgroundId = *theme.bgId;
    });
    if (!saved) {
        // The settings stay as they were, and so does everything written for them: the list goes
        // back to its old counts and flags, the new picture goes.
        (void)save_workshop(*app, before, WorkshopOnDisk::ListOrNothing);
        if (background_id) remove_theme_background(*app, *background_id);
        return fail(saved.error());
    }
    return record_to_json(ImportResult{std::move(theme), std::move(background_id)});
}

Result<Json> workshop_uninstall(const AppHandle& app, AppState& state, const std::string& id) {
    auto [list, on_disk, unmeasured] = open_workshop(*app);
    const std::vector<WorkshopItem> before = list;
    for (WorkshopItem& item : list)
        if (item.id == id) item.installed = false;
    if (auto saved = save_workshop(*app, list, on_disk); !saved) return fail(saved.error());

    // The user theme goes whatever the id: the page's remove button means "take this theme off".
    // The background, and a picture an earlier install made, stay.
    auto saved = update_store(*app, state, [](StoreShape& store) { store.settings.userTheme.reset(); });
    if (!saved) {
        (void)save_workshop(*app, before, WorkshopOnDisk::ListOrNothing);
        return fail(saved.error());
    }
    return Json(nullptr);
}

Result<Json> workshop_like(const AppHandle& app, const std::string& id) {
    auto [list, on_disk, _] = open_workshop(*app);
    for (WorkshopItem& item : list) {
        if (item.id != id) continue;
        if (item.liked) {
            item.liked = false;
            if (item.likes > 0) --item.likes;
        } else {
            item.liked = true;
            item.likes = plus_one(item.likes);
        }
    }
    // Saved: every preview in it has been measured by now (save_workshop holds each to its check).
    if (auto saved = save_workshop(*app, list, on_disk); !saved) return fail(saved.error());
    return workshop_reply(*app, list, {});
}
