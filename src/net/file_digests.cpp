#include "net/file_digests.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "net/hashing.h"

namespace fs = std::filesystem;

namespace {

struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{}, ctime{};

    bool operator==(const Identity& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

std::optional<Identity> identity_of(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return Identity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

struct Remembered {
    Identity identity;
    std::string digest;
};

constexpr std::size_t kMaxRemembered = 16384;

std::mutex memo_mutex;
std::unordered_map<std::string, Remembered> memo;

std::optional<std::string> recall(const fs::path& file, const Identity& now) {
    std::lock_guard lock(memo_mutex);
    auto it = memo.find(file.native());
    if (it == memo.end() || !(it->second.identity == now)) return std::nullopt;
    return it->second.digest;
}

void remember(const fs::path& file, const Identity& identity, const std::string& digest) {
    std::lock_guard lock(memo_mutex);
    if (memo.size() >= kMaxRemembered) memo.clear();
    memo[file.native()] = {identity, digest};
}

// File times advance in coarse steps, so a file written again within one step can keep its times.
// A file changed less than this long before it is read is therefore never remembered.
constexpr long kSettleSeconds = 2;

bool settled(const Identity& identity, const timespec& read_start) {
    return identity.ctime.tv_sec + kSettleSeconds <= read_start.tv_sec;
}

}  // namespace

std::optional<std::string> file_sha256(const fs::path& file) {
    timespec start{};
    ::clock_gettime(CLOCK_REALTIME, &start);
    const auto before = identity_of(file);
    if (before)
        if (auto known = recall(file, *before)) return known;
    auto digest = sha256_file(file);
    // Remembered only when nothing changed the file while it was read, and it had settled before.
    if (digest && before && settled(*before, start) && identity_of(file) == before) remember(file, *before, *digest);
    return digest;
}

void prefetch_file_sha256(const std::vector<fs::path>& files, std::stop_token stop) {
    if (files.empty()) return;
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < files.size() && !stop.stop_requested(); i = next++) (void)file_sha256(files[i]);
    };
    std::vector<std::jthread> pool;
    try {
        for (unsigned t = 1; t < std::min<std::size_t>(threads, files.size()); ++t) pool.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer threads only make it slower; the calling thread does the rest.
    }
    work();
}

void forget_file_digests() {
    std::lock_guard lock(memo_mutex);
    memo.clear();
}
