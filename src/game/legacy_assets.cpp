#include "game/legacy_assets.h"

namespace fs = std::filesystem;

void place_legacy_asset(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);

    if (fs::symlink_status(target, ec).type() != fs::file_type::not_found && !ec) {
        if (fs::equivalent(source, target, ec) && !ec) return;
        std::error_code source_ec, target_ec;
        const auto source_size = fs::file_size(source, source_ec);
        const auto target_size = fs::file_size(target, target_ec);
        if (!source_ec && !target_ec && source_size == target_size) return;
        fs::remove(target, ec);
    }

    fs::create_hard_link(source, target, ec);
    if (!ec) return;

    fs::path temp = target;
    temp += ".tmp";
    fs::copy_file(source, temp, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(temp, target, ec);
    if (ec) fs::remove(temp, ec);
}
