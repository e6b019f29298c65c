#include "app/startup.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

#include "core/atomic_file.h"
#include "core/fatal.h"
#include "core/file_io.h"
#include "core/host.h"
#include "core/own_folder.h"
#include "core/records_json.h"
#include "core/store_file.h"
#include "personal/background_list.h"
#include "personal/personal_commands.h"
#include "personal/personal_dirs.h"
#include "personal/skin_sync.h"
#include "platform/memory.h"

StartupServices default_startup_services() {
    return {
        .ensure_builtin_assets = [](const App& app) { ensure_builtin_assets(app); },
        .sync_background_manifest = [](AppHandle app) { sync_background_manifest(std::move(app)); },
        .measure_backgrounds = [](const App& app) { start_measuring_backgrounds(app); },
    };
}

void setup_app(const AppHandle& app) { setup_app(app, default_startup_services()); }

namespace {

struct LoadedStore {
    StoreShape store;          // the all-empty store unless the file read
    bool file_unreadable = false;  // the file is there but could not be used
};

LoadedStore load_store(const std::filesystem::path& path, const MemoryQuery& memory) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return {};
    // Refused by its size before it is read: a store past the JSON limit would not parse anyway, and
    // no save writes one (kStoreFileLimit).
    auto text = read_file_up_to(path, kStoreFileLimit.max_bytes);
    if (!text) return {.file_unreadable = true};
    auto read = read_store_shape(*text, ReadContext{memory});
    if (!read) return {.file_unreadable = true};
    return {.store = std::move(*read)};
}

// The `file` texts a background reference of the launcher would hold: the entries of the two
// backgrounds folders, in the list's own form (personal/background_list.h). Each folder is read once,
// however many references the store holds.
std::unordered_set<std::string> background_folder_files(const App& app) {
    std::unordered_set<std::string> files;
    for (const auto& [folder, builtin] : {std::pair{builtin_backgrounds_dir(app), true}, std::pair{backgrounds_dir(app), false}})
        for (const std::string& name : filter_background_files(folder))
            files.insert(background_entry(folder, name, builtin).file);
    return files;
}

}  // namespace

void setup_app(const AppHandle& app, const StartupServices& services) {
    if (!app->memory) app->memory = system_memory_query();

    // Temporary files of a run that was killed mid-write; those of a launcher still running stay.
    if (app->host)
        if (auto data = app->host->app_data_dir()) sweep_temp_leftovers(*data);

    services.ensure_builtin_assets(*app);
    if (services.measure_backgrounds) services.measure_backgrounds(*app);

    // The sync owns its own copy of the handle and is never joined: nothing hears from it.
    try {
        std::thread([sync = services.sync_background_manifest, handle = AppHandle(app)]() mutable {
            sync(std::move(handle));
        }).detach();
    } catch (const std::system_error&) {
        fatal("cannot start the background-manifest thread");
    }

    // A store in another user's folder is not read: that user could have put any settings there, a
    // Java program of their choice among them. Saves refuse the folder with a text.
    const std::filesystem::path path = store_path(*app);
    auto loaded = folder_owned_by_other(path.parent_path()) ? LoadedStore{} : load_store(path, app->memory);
    StoreShape& store = loaded.store;
    if (store.lastVersion.empty()) store.lastVersion = default_last_version();
    // A reference to a file that is not in a backgrounds folder is none the launcher would write: it
    // goes before normalize_store keeps the first of the rest, so a hand edit's millions of references
    // never crowd out the player's own.
    if (!store.backgrounds.empty()) {
        const auto files = background_folder_files(*app);
        std::erase_if(store.backgrounds, [&](const BgRef& background) { return !files.contains(background.file); });
    }
    normalize_store(store, app->memory);

    auto state = std::make_shared<AppState>(std::move(store));
    state->store_file_unreadable = loaded.file_unreadable;
    app->manage(std::move(state));
}

bool on_close_requested(const App& app) {
    auto state = app.state();
    if (!state) return true;
    auto running = state->game_running.lock_unless_poisoned();
    if (!running) return true;  // a poisoned flag must not trap the player in the window
    return !**running;
}

void finish_before_exit(const App& app, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto left = [&] {
        return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                           deadline - std::chrono::steady_clock::now()));
    };
    if (auto state = app.state()) (void)state->closing.close_and_wait(limit);
    (void)wait_for_skin_uploads(left());
}
