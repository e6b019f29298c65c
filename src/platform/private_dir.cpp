/*
 * Creates the launcher's private cache folder with mode 0700, then hands it to close_own_folder,
 * whose refusal kind is turned into a failure text naming the folder or the system error.
 */
#include "platform/private_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "core/constants.h"
#include "core/own_folder.h"

namespace fs = std::filesystem;

namespace {

std::string system_text(int error) { return std::generic_category().message(error); }

}  // namespace

Result<fs::path> ensure_private_dir(const fs::path& dir) {
    std::error_code ec;
    // Parents are created with default permissions; only the last folder gets 0700. Without a
    // parent path, ec stays clear.
    if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
    if (ec) return fail(ec.message());
    // EEXIST is accepted because an existing entry, link or file included, is judged by
    // close_own_folder next.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(system_text(errno));

    if (auto closed = close_own_folder(dir, FolderLinks::Refuse); !closed) {
        switch (closed.error().kind) {
        case FolderRefusal::Kind::NotAFolder: return fail(dir.string() + ": not a private folder");
        case FolderRefusal::Kind::OtherOwner: return fail(dir.string() + ": owned by another user");
        case FolderRefusal::Kind::System: return fail(system_text(closed.error().error));
        }
    }
    return dir;
}

Result<fs::path> private_dir() {
    fs::path base;
    // Only an absolute path is used; a relative or empty XDG_CACHE_HOME falls through to HOME.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/') {
        base = cache;
    } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
        base = fs::path(home) / ".cache";
    } else {
        return fail("no home folder for the launcher's private files");
    }
    return ensure_private_dir(base / velmoran::kAppIdentifier);
}
