#include "platform/process_paths.h"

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
