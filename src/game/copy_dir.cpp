#include "game/copy_dir.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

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

// Copies through a fresh file beside the target and a rename, so that a link standing at the target
// is replaced rather than written through, and an interrupted copy never leaves a half file under
// the target's name. Failures are the caller's to ignore.
void copy_file_over(const fs::path& from, const fs::path& target) {
    std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".copy-XXXXXX")).string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return;
    ::close(fd);
    const fs::path temp = pattern;
    std::error_code ec;
    fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(temp, target, ec);
    if (ec) fs::remove(temp, ec);
}

// Copies the entries of src into dst, which exists.
Status copy_entries(const fs::path& src, const fs::path& dst, const std::optional<FileId>& skip) {
    // A listing that fails, at its start or half-way, ends this folder's copy quietly.
    std::error_code walk;
    for (fs::directory_iterator it(src, walk), end; !walk && it != end; it.increment(walk)) {
        const fs::directory_entry& entry = *it;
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
            if (auto copied = copy_entries(entry.path(), target, skip); !copied) return copied;
            continue;
        } else if (!fs::is_regular_file(own)) {
            continue;
        }

        const auto have = length_of(target);
        if (have && have == length_of(entry.path())) continue;
        copy_file_over(entry.path(), target);
    }
    return {};
}

}  // namespace

Status copy_dir(const fs::path& src, const fs::path& dst) {
    if (!file_id(src)) return {};
    std::error_code ec;
    fs::create_directories(dst, ec);
    if (ec) return fail(ec.message());
    return copy_entries(src, dst, file_id(dst));
}
