/*
 * Keeps SHA-256 digests in one process-wide map keyed by path and guarded by one mutex, so a
 * repeated check of an unchanged file skips reading it. file_sha256 answers from the map only
 * while the file's identity still matches, and prefetch_file_sha256 fills the map from several
 * threads.
 */
#include "net/file_digests.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "core/file_identity.h"
#include "net/hashing.h"

namespace fs = std::filesystem;

namespace {

struct Remembered {
    FileIdentity identity;
    std::string digest;
};

// On reaching this count the map is emptied whole, not trimmed, which keeps its memory bounded.
constexpr std::size_t kMaxRemembered = 16384;

std::mutex memo_mutex;
std::unordered_map<std::string, Remembered> memo;

std::optional<std::string> recall(const fs::path& file, const FileIdentity& now) {
    std::lock_guard lock(memo_mutex);
    auto it = memo.find(file.native());
    // An entry under another identity counts as unknown; it stays until remember overwrites it.
    if (it == memo.end() || !(it->second.identity == now)) return std::nullopt;
    return it->second.digest;
}

void remember(const fs::path& file, const FileIdentity& identity, const std::string& digest) {
    std::lock_guard lock(memo_mutex);
    if (memo.size() >= kMaxRemembered) memo.clear();
    memo[file.native()] = {identity, digest};
}

}  // namespace

std::optional<std::string> file_sha256(const fs::path& file) {
    const timespec start = file_clock_now();
    const auto before = file_identity(file);
    if (before)
        if (auto known = recall(file, *before)) return known;
    auto digest = sha256_file(file);
    // Remembered only when nothing changed the file while it was read, and it had settled before.
    if (digest && before && settled(*before, start) && file_identity(file) == before) remember(file, *before, *digest);
    return digest;
}

void prefetch_file_sha256(const std::vector<fs::path>& files, std::stop_token stop) {
    if (files.empty()) return;
    // hardware_concurrency may return 0, hence the floor of 1.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < files.size() && !stop.stop_requested(); i = next++) (void)file_sha256(files[i]);
    };
    std::vector<std::jthread> pool;
    try {
        // The caller is the last worker: 3 files on 8 cores start 2 helpers.
        for (unsigned t = 1; t < std::min<std::size_t>(threads, files.size()); ++t) pool.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer threads only make it slower; the calling thread does the rest.
    }
    // The jthreads join as pool leaves scope, so this returns once every worker ends.
    work();
}

void forget_file_digests() {
    std::lock_guard lock(memo_mutex);
    memo.clear();
}
