// The personalisation commands (skins, backgrounds, themes, workshop) and the services the start-up
// and the account commands call.
#pragma once

#include <cstdint>
#include <string>

#include "core/app.h"
#include "core/json.h"
#include "core/result.h"
#include "personal/personal_records.h"

// Start-up services.
void ensure_builtin_assets(const App& app);
void sync_background_manifest(AppHandle app);  // runs on its own thread; owns its copy
// After a sign-in: fetches the account's site skin. Takes the store lock itself.
void fetch_site_skin(const AppHandle& app, AppState& state, std::string auth_url, std::string nick);

Result<Json> skin_get(const AppHandle& app, AppState& state);
// Whether the picture of a data URL is a skin the launcher takes (skin_picture.h): the page hands
// the web view only a file the launcher has measured.
Result<Json> skin_check(const std::string& data_url);
Result<Json> skin_set(const AppHandle& app, AppState& state, SkinPayloadIn payload);
Result<Json> skin_set_model(const AppHandle& app, AppState& state, const std::string& model);
Result<Json> skin_reset(const AppHandle& app, AppState& state);
Result<Json> backgrounds_list(const AppHandle& app);
Result<Json> backgrounds_add(const AppHandle& app);
// "backgrounds_add" at a given clock, which names the stored file (added_background_name); a name that
// is taken gives the next free one (copy_file_new), so nothing that stands is replaced.
Result<Json> backgrounds_add_at(const AppHandle& app, std::uint64_t clock_ms);
Result<Json> backgrounds_remove(const AppHandle& app, const std::string& id);
Result<Json> background_get_data_url(const AppHandle& app, const std::string& path);
// Whether the background of the id is a video still being measured (background_is_pending,
// background_list.h): the page shows none in its place until it hears kBackgroundsChangedEvent.
Result<Json> background_pending(const AppHandle& app, const std::string& id);
// The page saw the video it was given for the file at `path` play at width × height: past the bounds,
// those bytes are refused for good (refuse_handed_media, web_view_verdicts.h). Whether they were.
Result<Json> background_refused(const AppHandle& app, const std::string& path, std::uint64_t width,
                                std::uint64_t height);
Result<Json> theme_get(AppState& state);
Result<Json> theme_set(const AppHandle& app, AppState& state, UserTheme theme);
Result<Json> theme_reset(const AppHandle& app, AppState& state);
Result<Json> theme_import(const AppHandle& app, AppState& state);
Result<Json> theme_export(const AppHandle& app, AppState& state);
Result<Json> workshop_list(const AppHandle& app);
Result<Json> workshop_publish(const AppHandle& app, AppState& state, WorkshopItem item);
Result<Json> workshop_install(const AppHandle& app, AppState& state, const std::string& id);
Result<Json> workshop_uninstall(const AppHandle& app, AppState& state, const std::string& id);
Result<Json> workshop_like(const AppHandle& app, const std::string& id);
