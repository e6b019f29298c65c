#include "platform/private_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "core/constants.h"

namespace fs = std::filesystem;

namespace {

std::string system_text(int error) { return std::generic_category().message(error); }

}  // namespace

Result<fs::path> ensure_private_dir(const fs::path& dir) {
    std::error_code ec;
    if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
    if (ec) return fail(ec.message());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(system_text(errno));

    // Opened without following a link, then checked through the descriptor: what is checked is what
    // we hold, whatever happens at the name meanwhile.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR) return fail(dir.string() + ": not a private folder");
        return fail(system_text(errno));
    }
    struct stat st {};
    Status checked;
    if (::fstat(fd, &st) != 0)
        checked = fail(system_text(errno));
    else if (st.st_uid != ::geteuid())
        checked = fail(dir.string() + ": owned by another user");
    else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)
        checked = fail(system_text(errno));
    ::close(fd);
    if (!checked) return fail(std::move(checked.error()));
    return dir;
}

Result<fs::path> private_dir() {
    fs::path base;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/') {
        base = cache;
    } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
        base = fs::path(home) / ".cache";
    } else {
        return fail("no home folder for the launcher's private files");
    }
    return ensure_private_dir(base / velmoran::kAppIdentifier);
}
