/*
 * create_session_file makes an empty, uniquely named file and closes it; write_session_file later
 * reopens that same path and fills it with the text java_arg_file_text builds.
 * remove_stale_session_files deletes leftovers. kPrefix and kSuffix tie the three together: the
 * mkostemps pattern and the cleanup filter rely on the same pair.
 */
#include "game/session_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "session-";
constexpr std::string_view kSuffix = ".args";

}  // namespace

std::string java_arg_file_text(const std::vector<std::string>& args) {
    std::string out;
    for (const std::string& arg : args) {
        out += '"';
        for (char c : arg) {
            switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\f': out += "\\f"; break;
            // Every other byte, non-ASCII ones included, is copied unchanged.
            default: out += c;
            }
        }
        // Example: the argument a"b becomes "a\"b" followed by a line feed.
        out += "\"\n";
    }
    return out;
}

Result<fs::path> create_session_file(const fs::path& private_dir) {
    std::string pattern = (private_dir / (std::string(kPrefix) + "XXXXXX" + std::string(kSuffix))).string();
    // The suffix length tells mkostemps how many trailing characters follow the XXXXXX; it
    // rewrites those six in place, so pattern then holds the real name.
    const int fd = ::mkostemps(pattern.data(), static_cast<int>(kSuffix.size()), O_CLOEXEC);
    if (fd < 0) return fail(std::generic_category().message(errno));
    ::close(fd);
    return fs::path(pattern);
}

Status write_session_file(const fs::path& file, const std::vector<std::string>& args) {
    const std::string text = java_arg_file_text(args);
    // The file is ours (0600 from mkostemps); O_NOFOLLOW keeps a link planted at the name from
    // redirecting the write.
    const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(std::generic_category().message(errno));
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // An interrupted write is simply retried.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns zero is treated as an I/O error so the loop cannot spin
            // forever.
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            return fail(std::generic_category().message(error));
        }
        done += static_cast<std::size_t>(n);
    }
    // A failure reported by close fails the whole write too.
    if (::close(fd) != 0) return fail(std::generic_category().message(errno));
    return {};
}

void remove_stale_session_files(const fs::path& private_dir) {
    std::error_code walk;
    // A listing error ends the walk quietly; nothing is reported.
    for (fs::directory_iterator it(private_dir, walk), end; !walk && it != end; it.increment(walk)) {
        const std::string name = it->path().filename().string();
        // Only names with both the prefix and the suffix are touched; anything else in the folder
        // stays, and a file that cannot be removed is left.
        if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) continue;
        std::error_code ec;
        fs::remove(it->path(), ec);
    }
}
