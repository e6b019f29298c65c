#include "game/mods_mirror.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/file_status.h"
#include "core/game_folders.h"
#include "core/text.h"
#include "game/copy_dir.h"
#include "net/file_digests.h"

namespace fs = std::filesystem;

namespace {

struct SourceMod {
    std::uintmax_t length = 0;
    std::optional<std::string> sha256;  // absent when the game's file could not be hashed
};

// Names are file-name bytes; the test sees them as text.
std::map<std::string, SourceMod> source_table(const fs::path& game_mods, const ModNameTest& valid_name) {
    std::map<std::string, SourceMod> table;
    std::vector<fs::path> files;
    std::error_code walk;
    for (fs::directory_iterator it(game_mods, walk), end; !walk && it != end; it.increment(walk)) {
        std::error_code ec;
        if (!it->is_regular_file(ec) || ec) continue;
        const std::string name = it->path().filename().string();
        if (!valid_name(to_valid_utf8(name))) continue;
        const auto length = fs::file_size(it->path(), ec);
        if (ec) continue;
        table[name] = SourceMod{length, std::nullopt};
        files.push_back(it->path());
    }
    prefetch_file_sha256(files);
    for (auto& [name, source] : table) source.sha256 = file_sha256(game_mods / name);
    return table;
}

bool same_length(const fs::path& copy, const SourceMod& source) {
    std::error_code ec;
    const auto length = fs::file_size(copy, ec);
    return !ec && length == source.length;
}

bool same_file(const fs::path& copy, const SourceMod& source) {
    if (!same_length(copy, source)) return false;
    if (!source.sha256) return true;
    return file_sha256(copy) == source.sha256;
}

}  // namespace

Status mirror_mods(const fs::path& game_mods, const fs::path& instance_mods, const ModNameTest& valid_name) {
    if (!can_examine(game_mods)) return {};
    std::error_code ec;

    if (auto made = make_real_folder(instance_mods); !made) return made;

    const auto table = source_table(game_mods, valid_name);

    // The listing is read whole before anything in it is deleted or replaced: changing a folder while
    // its listing is open may make the listing skip or repeat entries.
    std::vector<fs::path> present;
    std::error_code walk;
    for (fs::directory_iterator it(instance_mods, walk), end; !walk && it != end; it.increment(walk))
        present.push_back(it->path());

    // The copies whose content will be compared, read on several threads first.
    std::vector<fs::path> to_compare;
    for (const fs::path& path : present) {
        auto source = table.find(path.filename().string());
        if (source != table.end() && source->second.sha256 && same_length(path, source->second))
            to_compare.push_back(path);
    }
    prefetch_file_sha256(to_compare);

    // A mod that cannot be copied fails the launch: the game must not start without it.
    for (const fs::path& path : present) {
        const auto own = fs::symlink_status(path, ec);
        if (ec) continue;
        if (fs::is_directory(own)) {
            fs::remove_all(path, ec);  // never follows the links inside
            continue;
        }
        if (fs::is_symlink(own) && fs::is_directory(fs::status(path, ec))) {
            fs::remove(path, ec);
            continue;
        }
        auto source = table.find(path.filename().string());
        if (source == table.end()) {
            fs::remove(path, ec);
            continue;
        }
        if (!same_file(path, source->second))
            if (auto copied = copy_file_over(game_mods / source->first, path); !copied) return copied;
    }

    for (const auto& [name, source] : table) {
        const fs::path copy = instance_mods / name;
        if (!can_examine(copy))
            if (auto copied = copy_file_over(game_mods / name, copy); !copied) return copied;
    }
    return {};
}
