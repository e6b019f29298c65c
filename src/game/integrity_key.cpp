#include "game/integrity_key.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/file_io.h"
#include "core/host.h"

namespace fs = std::filesystem;

namespace {

std::string system_text(int error) { return std::generic_category().message(error); }

// Writes the key beside its place and links it in: a key another thread made first wins, and no
// reader ever sees half a key.
Status publish_key(const fs::path& file, const std::string& key) {
    fs::path temp = file;
    temp += ".new-" + std::to_string(::getpid()) + "-" + std::to_string(::gettid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(system_text(errno));
    bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
    int error = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temp.c_str());
        return fail(system_text(error));
    }
    // A broken key file (wrong length) is replaced; an absent one is linked so a racing maker loses.
    int rc = fs::exists(fs::symlink_status(file)) ? ::rename(temp.c_str(), file.c_str()) : ::link(temp.c_str(), file.c_str());
    error = errno;
    ::unlink(temp.c_str());
    if (rc != 0 && error != EEXIST) return fail(system_text(error));
    return {};
}

}  // namespace

Result<std::string> load_or_make_integrity_key(const fs::path& folder) {
    const fs::path file = folder / "integrity.key";
    for (int attempt = 0;; ++attempt) {
        if (auto kept = read_whole_file(file); kept && kept->size() == kIntegrityKeySize) return *kept;
        if (attempt == 2) break;
        std::error_code ec;
        fs::create_directories(folder, ec);
        std::string key(kIntegrityKeySize, '\0');
        if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(key.size())) != 1)
            return fail("no random bytes for the integrity key");
        if (auto published = publish_key(file, key); !published) return fail(published.error());
        // Read back: when another thread linked its key first, that one is the key.
    }
    return fail(system_text(EIO));
}

Result<std::string> integrity_key(const App& app) {
    auto folder = app.host ? app.host->app_data_dir() : std::nullopt;
    if (!folder) return fail(system_text(ENOENT));
    return load_or_make_integrity_key(*folder);
}
