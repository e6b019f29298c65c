/*
 * Lists the folders of a game folder that the launcher writes into, turns any link standing at one
 * into a real folder, and then sweeps them. game_write_folders applies the game table to the game
 * folder and the instance table to each real folder under "instances", adding the copied-folder
 * trees after every row set. claim_game_folders first makes the game-level rows real, so
 * "instances" is a real folder before it is listed, then lists, replaces the remaining links and
 * sweeps. make_game_folder walks a relative path one part at a time through make_real_folder.
 */
#include "core/game_folders.h"

#include <system_error>

namespace fs = std::filesystem;

namespace {

// When symlink_status fails it gives a status of type none, so a path that cannot be examined
// counts as no link.
bool is_link(const fs::path& path) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

void add_rows(std::vector<std::pair<fs::path, SweepDepth>>& out, const fs::path& base,
              std::span<const WriteFolder> rows) {
    // An empty row path stands for base itself rather than base / "", which would add a trailing
    // separator and stop the later comparison with game_dir from matching.
    for (const WriteFolder& row : rows) out.emplace_back(row.path.empty() ? base : base / row.path, row.depth);
    for (std::string_view copied : kInstanceCopiedFolders) out.emplace_back(base / copied, SweepDepth::Tree);
}

}  // namespace

std::vector<std::pair<fs::path, SweepDepth>> game_write_folders(const fs::path& game_dir) {
    std::vector<std::pair<fs::path, SweepDepth>> out;
    add_rows(out, game_dir, kGameWriteFolders);
    const fs::path instances = game_dir / "instances";
    std::error_code ec;
    // symlink_status does not follow links, so a link at "instances" gives no instances at all.
    if (!fs::is_directory(fs::symlink_status(instances, ec))) return out;
    std::vector<fs::path> listed;
    for (fs::directory_iterator it(instances, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type;
        // Links and entries whose type cannot be read are passed over.
        if (fs::is_directory(it->symlink_status(type))) listed.push_back(it->path());
    }
    for (const fs::path& instance : listed) add_rows(out, instance, kInstanceWriteFolders);
    return out;
}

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

Status make_game_folder(const fs::path& game_dir, const fs::path& relative) {
    fs::path folder = game_dir;
    // Each part is made real in turn, so for "instances/abc/config" a link at game/instances is
    // replaced before game/instances/abc is looked at.
    for (const fs::path& part : relative) {
        folder /= part;
        if (auto made = make_real_folder(folder); !made) return made;
    }
    return {};
}

Status claim_game_folders(const fs::path& game_dir) {
    // "instances" comes before the instances are listed, so a link there is never listed through.
    for (const WriteFolder& row : kGameWriteFolders)
        if (!row.path.empty() && is_link(game_dir / row.path))
            if (auto made = make_real_folder(game_dir / row.path); !made) return made;
    const auto folders = game_write_folders(game_dir);
    for (const auto& [folder, depth] : folders)
        if (folder != game_dir && is_link(folder))
            if (auto made = make_real_folder(folder); !made) return made;
    // Sweeping starts only after every link has been replaced, so no sweep runs through a link.
    for (const auto& [folder, depth] : folders) sweep_temp_leftovers(folder, depth);
    return {};
}
