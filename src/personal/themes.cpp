// The theme commands: the one user theme of the settings, read, replaced and cleared.
#include "personal/personal_commands.h"

#include <optional>
#include <utility>

#include "core/records_json.h"
#include "core/store_file.h"

Result<Json> theme_get(AppState& state) {
    const std::optional<UserTheme> theme = state.store.lock()->settings.userTheme;
    if (!theme) return Json(nullptr);
    return record_to_json(*theme);
}

Result<Json> theme_set(const AppHandle& app, AppState& state, UserTheme theme) {
    // The theme and its background change under one lock and one write, so no reader of the store
    // sees one without the other. Any bgId counts, the empty one included; it is not looked up. The
    // store refuses a theme past its bounds.
    auto saved = update_store(*app, state, [&](StoreShape& store) {
        if (theme.bgId) store.settings.backgroundId = *theme.bgId;
        store.settings.userTheme = clone_user_theme(theme);
    });
    if (!saved) return fail(saved.error());
    return record_to_json(theme);
}

Result<Json> theme_reset(const AppHandle& app, AppState& state) {
    // The current background stays: it is the player's choice as much as the theme's.
    auto saved = update_store(*app, state, [](StoreShape& store) { store.settings.userTheme.reset(); });
    if (!saved) return fail(saved.error());
    return Json(nullptr);
}
