/*
 * Resolves the launcher's personalisation folders under the host's application-data folder, ending
 * the process with "app dir" when no host is set or the host gives no folder.
 */
#include "personal/personal_dirs.h"

#include "core/fatal.h"
#include "core/host.h"

namespace fs = std::filesystem;

fs::path app_data_dir_or_exit(const App& app) {
    std::optional<fs::path> folder;
    if (app.host) folder = app.host->app_data_dir();
    if (!folder) fatal("app dir");
    return *folder;
}

fs::path backgrounds_dir(const App& app) { return app_data_dir_or_exit(app) / "backgrounds"; }

fs::path skins_dir(const App& app) { return app_data_dir_or_exit(app) / "skins"; }
