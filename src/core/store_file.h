// "launcher.json": where it lies, how it is written, the saving rule, the settings repair and the
// "store_set_settings" command.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "core/app.h"
#include "core/json.h"
#include "core/read_back.h"
#include "core/records.h"
#include "core/result.h"

// <app-data>/launcher.json; ends the process with "app dir" when the folder cannot be resolved.
std::filesystem::path store_path(const App& app);

// What start-up reads of "launcher.json", and so the most a save writes (core/read_back.h).
inline constexpr ReadBackLimit kStoreFileLimit{"файл «launcher.json»", kJsonMaxBytes};

// Makes the application-data folder (and missing ancestors) with mode 0700, whoever asks first; one of
// the player's that others may enter loses its group and other bits (the player's own stay as set). A
// folder (or a link to one) owned by another user is refused with app_data_folder_refused(folder);
// other failures are left to the writes that follow.
Status ensure_app_data_folder(const std::filesystem::path& folder);
// "папка данных лаунчера принадлежит другому пользователю: <folder>"
std::string app_data_folder_refused(const std::filesystem::path& folder);

// Writes the pretty form through a temporary file in the same folder and renames it over the target
// (mode 0600, folder 0700). A failure leaves the old file whole and is reported as
// "Не удалось сохранить настройки: <system text>" (or the refusal of another user's data folder); a
// form past kStoreFileLimit is refused with check_read_back's text and nothing is written.
Status save_store(const std::filesystem::path& path, const StoreShape& store);

// The repair of the settings. A member holding a NUL (only a hand edit puts one there) or past its
// bound (core/text_bounds.h) takes the default it has when its key is missing, and a user theme past
// its bounds is dropped; a relative `gameDir` becomes absolute against the working folder (and is
// dropped should that take it past its bound).
void normalize_settings(Settings& settings, const MemoryQuery& memory);

// The most background references a store keeps. The launcher adds none of its own; a hand edit may
// hold millions, and the store must stay one that every change can write again (at their bounds,
// this many take some 28 MB of the reader's 128 MiB).
inline constexpr std::size_t kMaxBackgroundRefs = 1024;

// The repair of a store read at start-up: normalize_settings, and each other text past its bound goes
// too: `lastVersion` and `lastServer` take their defaults, a skin, a background reference or a session
// holding one is dropped. Of the background references a later one with the file of an earlier one
// goes, and only the first kMaxBackgroundRefs stay. (Which files are in the backgrounds folders is
// start-up's to say: app/startup.cpp drops the others first.)
void normalize_store(StoreShape& store, const MemoryQuery& memory);

// The error text when a settings text holds a NUL, or nothing: C calls would cut such a member short
// and use another folder or address than the one stored.
std::optional<std::string> settings_nul_error(const Settings& settings);

// The rules every stored settings value keeps, whichever command makes it: no text holds a NUL, and
// every text and the user theme keep their bounds (core/text_bounds.h). The first one broken, as the
// command's error.
std::optional<std::string> settings_rule_error(const Settings& settings);
// settings_rule_error, then the bounds of the store's other texts (skin, background references, last
// version and server, session).
std::optional<std::string> store_rule_error(const StoreShape& store);

// The save step of the rule, for callers that already hold the store lock. A store that breaks a rule
// of store_rule_error is not written: the error is returned and the caller takes its change back.
Status save_store_locked(const App& app, AppState& state, const StoreShape& store);

// The saving rule: lock, change, save while still holding the lock, unlock. Before the first save
// after an unreadable start-up file, that file is kept aside (mode 0600) as "launcher.json.bad", or as
// keep_aside names it when that name is taken: an earlier broken store is never overwritten.
// A change that cannot be saved is taken back: the store in memory always matches what the launcher
// will find at its next start, and the error is the command's reply.
template <class Change>
Status update_store(const App& app, AppState& state, Change&& change) {
    auto store = state.store.lock();
    StoreShape before = *store;
    std::forward<Change>(change)(*store);
    auto saved = save_store_locked(app, state, *store);
    if (!saved) *store = std::move(before);
    return saved;
}

Result<Json> store_set_settings(const AppHandle& app, AppState& state, const Json& patch);
