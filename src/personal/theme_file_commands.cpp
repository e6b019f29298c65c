// "theme_export" and "theme_import": the user theme written to and read from a ".vlstyle" file that
// the player picks in a native dialog.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/file_io.h"
#include "core/read_back.h"
#include "core/records_json.h"
#include "core/store_file.h"
#include "core/text.h"
#include "personal/background_list.h"
#include "personal/media_verdicts.h"
#include "personal/personal_commands.h"
#include "personal/theme_background.h"
#include "personal/theme_file.h"
#include "core/host.h"

namespace {

// The current background's file, read by the same rule as for the page, or nothing when it is not
// listed, cannot be read or leads out of the background folders. Only that file is looked at: a video
// not measured yet is measured now, here (the export runs on the check thread), and one whose check
// says nothing lasting (the launcher closing, a busy machine) is no refusal: the export fails with
// kMediaNotCheckedNow and writes no theme without it.
Result<std::optional<BackgroundFile>> current_background(const App& app, const std::string& background_id) {
    const auto file = background_file_of_id(app, background_id);
    if (!file) return std::nullopt;
    if (const Status verdict = background_verdict(*file); !verdict && is_not_checked_now(verdict.error()))
        return fail(verdict.error());
    return read_background_file(app, *file, VideoWait::Here);
}

constexpr std::string_view kThemeFileTooLarge = "Файл темы слишком большой (больше 96 МБ)";
constexpr std::string_view kThemeFileIsLink = "Тема не сохранена: выбранный файл — символическая ссылка: ";

// The file's text. A file larger than a theme file can be is refused without reading it whole: by its
// size when it has one, else (a pipe, a device) once the read passes the limit.
Result<std::string> read_theme_file(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec && size > kThemeFileLimit.max_bytes) return fail(std::string(kThemeFileTooLarge));
    auto text = read_file_up_to(path, kThemeFileLimit.max_bytes);
    if (text && text->size() > kThemeFileLimit.max_bytes) return fail(std::string(kThemeFileTooLarge));
    return text;
}

}  // namespace

Result<Json> theme_export(const AppHandle& app, AppState& state) {
    std::optional<UserTheme> theme = state.store.lock()->settings.userTheme;
    if (!theme) return fail("Пользовательская тема не задана — создайте её в Workshop");
    // The store keeps its themes within bounds; a file is held to them as well, so that every theme
    // file the launcher writes is one it reads back.
    if (auto fits = check_theme_texts(*theme); !fits) return fail(fits.error());
    const std::string background_id = state.store.lock()->settings.backgroundId;

    // The file is ready before the dialog opens; the list and the picture are read without the lock.
    const auto current = current_background(*app, background_id);
    if (!current) return fail(current.error());
    const std::optional<BackgroundFile>& background = *current;
    const std::string text =
        background ? write_vlstyle(*theme, background->bytes, background->media_type) : write_vlstyle(*theme, std::nullopt);
    // Refused before the dialog opens: the player is not asked for a place to write nothing to.
    if (auto fits = check_read_back(text, kThemeFileLimit); !fits) return fail(fits.error());

    const DialogChoice choice = app->host->save_file_dialog(proposed_theme_file_name(theme->name), {vlstyle_filter()});
    if (choice.kind == DialogChoice::Kind::Cancelled) return fail("Сохранение отменено");
    if (choice.kind == DialogChoice::Kind::NotPlainPath) return fail("Некорректный путь");

    // The rename at the end would put a plain file where the player's link stands, and the file the
    // link leads to would keep its old theme: refused, with the link left as it is.
    struct stat st {};
    if (::lstat(choice.path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return fail(std::string(kThemeFileIsLink) + path_to_utf8(choice.path));

    // Replaced through a temporary file, so an older theme file at that place is never left torn.
    if (auto written = write_file_atomic(choice.path, text); !written) return fail(written.error());
    return Json(path_to_utf8(choice.path));
}

Result<Json> theme_import(const AppHandle& app, AppState& state) {
    const DialogChoice choice = app->host->open_file_dialog({vlstyle_filter()});
    if (choice.kind == DialogChoice::Kind::Cancelled) return fail("Импорт отменён");
    if (choice.kind == DialogChoice::Kind::NotPlainPath) return fail("Некорректный путь");

    auto text = read_theme_file(choice.path);
    if (!text) return fail(text.error());
    if (to_valid_utf8(*text) != *text) return fail("stream did not contain valid UTF-8");
    auto style = read_vlstyle(*text);
    if (!style) return fail(style.error());

    // The store refuses a theme past its bounds (update_store below), and the picture goes with it.
    const UserTheme theme = theme_from_vlstyle(*style);

    // A background that is not a data URL, or not Base64 after its comma, is simply left out; only
    // one that decodes can be too large.
    std::optional<std::string> background_id;
    if (style->background) {
        if (auto picture = picture_from_data_url(*style->background)) {
            if (picture_too_large(*picture))
                return fail("Фон темы слишком большой (больше 50 МБ): лаунчер не сможет его показать");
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
