/*
 * Finds the running executable through the /proc/self/exe link and the temporary folder, falling
 * back to /tmp. It also finds the resources folder, which resources_dir_among picks from the
 * executable, the installed data folder and the host's application-data folder.
 */
#include "platform/process_paths.h"

#include "core/game_dir.h"
#include "core/host.h"

#include <system_error>

Result<std::filesystem::path> executable_path() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(ec.message());
    return path;
}

std::filesystem::path temp_folder() {
    std::error_code ec;
    auto path = std::filesystem::temp_directory_path(ec);
    if (ec || path.empty()) return "/tmp";
    return path;
}

std::filesystem::path resources_dir(const App& app) {
    auto executable = executable_path();
    return resources_dir_among(executable ? std::optional<std::filesystem::path>(*executable) : std::nullopt,
                               VELMORAN_INSTALL_DATADIR, app.host ? app.host->app_data_dir() : std::nullopt);
}
