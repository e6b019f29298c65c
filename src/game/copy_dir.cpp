#include "game/copy_dir.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "core/atomic_file.h"
#include "core/text.h"

namespace fs = std::filesystem;

namespace {

struct FileId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FileId&) const = default;
};

std::optional<FileId> file_id(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

std::optional<std::uintmax_t> length_of(const fs::path& path) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    return size;
}

bool source_newer(const fs::path& src, const fs::path& target) {
    std::error_code a, b;
    const auto from = fs::last_write_time(src, a);
    const auto to = fs::last_write_time(target, b);
    return !a && !b && from > to;
}

}  // namespace

Status copy_file_over(const fs::path& from, const fs::path& target) {
    // The copy keeps the source's permission bits: a game folder may carry programs (a Java runtime).
    struct stat st {};
    const mode_t mode = ::stat(from.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0644;
    if (auto copied = copy_file_atomic(from, target, mode); !copied) return fail(path_to_utf8(target) + ": " + copied.error());
    return {};
}

namespace {

// Copies the entries of src into dst, which exists. A file that cannot be copied does not stop the
// copy; the first such failure is kept in `missed`.
Status copy_entries(const fs::path& src, const fs::path& dst, const std::optional<FileId>& skip, ReplaceWhen replace,
                    Status& missed) {
    // A listing that fails, at its start or half-way, ends this folder's copy quietly.
    std::error_code walk;
    for (fs::directory_iterator it(src, walk), end; !walk && it != end; it.increment(walk)) {
        const fs::directory_entry& entry = *it;
        // A temporary file of the launcher's own, of a write still going on or of a killed run, is
        // never a file to copy: it would stand in the copy under a name no sweep of the source reaches.
        if (is_temp_name(entry.path().filename().native())) continue;
        std::error_code ec;
        const fs::path target = dst / entry.path().filename();
        const auto own = entry.symlink_status(ec);
        if (ec) continue;

        if (fs::is_symlink(own)) {
            // A link to a folder could lead back into the tree (or anywhere on the disk): not
            // followed. A link to a file is copied as the file it names.
            const auto linked = entry.status(ec);
            if (ec || !fs::is_regular_file(linked)) continue;
        } else if (fs::is_directory(own)) {
            // The destination itself, when it lies inside the source: its content is our own output.
            if (skip && file_id(entry.path()) == skip) continue;
            fs::create_directories(target, ec);
            if (ec) return fail(ec.message());
            if (auto copied = copy_entries(entry.path(), target, skip, replace, missed); !copied) return copied;
            continue;
        } else if (!fs::is_regular_file(own)) {
            continue;
        }

        const auto have = length_of(target);
        if (have && have == length_of(entry.path()) &&
            (replace == ReplaceWhen::LengthDiffers || !source_newer(entry.path(), target)))
            continue;
        if (auto copied = copy_file_over(entry.path(), target); !copied && missed) missed = std::move(copied);
    }
    return {};
}

}  // namespace

Status copy_dir(const fs::path& src, const fs::path& dst, ReplaceWhen replace) {
    if (!file_id(src)) return {};
    std::error_code ec;
    fs::create_directories(dst, ec);
    if (ec) return fail(ec.message());
    Status missed;
    if (auto copied = copy_entries(src, dst, file_id(dst), replace, missed); !copied) return copied;
    return missed;
}
