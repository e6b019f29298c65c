#include "game/real_folder.h"

#include <system_error>

namespace fs = std::filesystem;

Status make_real_folder(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(folder, ec))) {
        // Removed as a link; what it points at is not ours.
        if (!fs::remove(folder, ec) || ec)
            return fail(folder.string() + ": " + (ec ? ec.message() : "the link cannot be removed"));
    }
    fs::create_directories(folder, ec);
    if (ec) return fail(ec.message());
    // create_directories is content with a link to a folder, should one have been put there meanwhile.
    if (fs::symlink_status(folder, ec).type() != fs::file_type::directory)
        return fail(folder.string() + ": not a folder");
    return {};
}
