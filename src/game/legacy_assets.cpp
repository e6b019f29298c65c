#include "game/legacy_assets.h"

#include <sys/stat.h>

#include "core/atomic_file.h"

namespace fs = std::filesystem;

void place_legacy_asset(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    struct stat own {};
    if (::lstat(target.c_str(), &own) == 0) {
        // Already the same file (the usual hard link), or a file of the same length: kept.
        struct stat s {}, t {};
        if (::stat(source.c_str(), &s) == 0 && ::stat(target.c_str(), &t) == 0) {
            if (s.st_dev == t.st_dev && s.st_ino == t.st_ino) return;
            if (S_ISREG(s.st_mode) && S_ISREG(t.st_mode) && s.st_size == t.st_size) return;
        }
        fs::remove(target, ec);
    } else {
        fs::create_directories(target.parent_path(), ec);
    }

    fs::create_hard_link(source, target, ec);
    if (!ec) return;

    (void)copy_file_atomic(source, target);
}
