// "theme_export" and "theme_import": the user theme written to and read from a ".vlstyle" file that
// the player picks in a native dialog.
#include <algorithm>
#include <optional>
#include <string>

#include "core/file_io.h"
#include "core/records_json.h"
#include "core/store_file.h"
#include "core/text.h"
#include "personal/background_list.h"
#include "personal/personal_commands.h"
#include "personal/theme_background.h"
#include "personal/theme_file.h"
#include "shell/host.h"

namespace {

// The bytes of the current background, or nothing when it is not listed or cannot be read.
std::optional<std::string> current_background_bytes(const App& app, const std::string& background_id) {
    const std::vector<BackgroundEntry> list = list_backgrounds(app);
    const auto entry = std::find_if(list.begin(), list.end(),
                                    [&](const BackgroundEntry& e) { return e.id == background_id; });
    if (entry == list.end()) return std::nullopt;
    auto bytes = read_whole_file(entry->file);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

}  // namespace

Result<Json> theme_export(const AppHandle& app, AppState& state) {
    std::optional<UserTheme> theme = state.store.lock()->settings.userTheme;
    if (!theme) return fail("Пользовательская тема не задана — создайте её в Workshop");
    const std::string background_id = state.store.lock()->settings.backgroundId;

    // The file is ready before the dialog opens; the list and the picture are read without the lock.
    const std::string text = write_vlstyle(*theme, current_background_bytes(*app, background_id));

    const DialogChoice choice = app->host->save_file_dialog(proposed_theme_file_name(theme->name), {vlstyle_filter()});
    if (choice.kind == DialogChoice::Kind::Cancelled) return fail("Сохранение отменено");
    if (choice.kind == DialogChoice::Kind::NotPlainPath) return fail("Некорректный путь");

    // Replaced through a temporary file, so an older theme file at that place is never left torn.
    if (auto written = write_file_atomic(choice.path, text); !written) return fail(written.error());
    return Json(path_to_utf8(choice.path));
}

Result<Json> theme_import(const AppHandle& app, AppState& state) {
    const DialogChoice choice = app->host->open_file_dialog({vlstyle_filter()});
    if (choice.kind == DialogChoice::Kind::Cancelled) return fail("Импорт отменён");
    if (choice.kind == DialogChoice::Kind::NotPlainPath) return fail("Некорректный путь");

    auto text = read_whole_file(choice.path);
    if (!text) return fail(text.error());
    if (to_valid_utf8(*text) != *text) return fail("stream did not contain valid UTF-8");
    auto style = read_vlstyle(*text);
    if (!style) return fail(style.error());

    const UserTheme theme = theme_from_vlstyle(*style);

    // A background that is not a data URL, or not Base64 after its comma, is simply left out.
    std::optional<std::string> background_id;
    if (style->background) {
        if (auto picture = picture_from_data_url(*style->background)) {
            auto saved = save_theme_background(*app, "theme-", *picture);
            if (!saved) return fail(saved.error());
            background_id = std::move(*saved);
        }
    }

    auto saved = update_store(*app, state, [&](StoreShape& store) {
        store.settings.userTheme = clone_user_theme(theme);
        if (background_id) store.settings.backgroundId = *background_id;
    });
    if (!saved) {
        // The settings stay as they were; the picture written for them goes too.
        if (background_id) remove_theme_background(*app, *background_id);
        return fail(saved.error());
    }
    return record_to_json(ImportResult{theme, background_id});
}
