// sha256_file against `openssl dgst -sha256` on one 1 GiB file, best of three each, the file in the
// page cache for both. Prints "sha256_file ratio=<ours/openssl throughput> …".
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include "net/hashing.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kSize = std::size_t{1} << 30;
constexpr double kTarget = 0.9;

// openssl's output goes to /dev/null; only its time counts.
int run_quiet(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main() {
    fs::path file = fs::temp_directory_path() / ("velmoran-bench-sha256-" + std::to_string(::getpid()));
    {
        std::mt19937_64 rng(7);
        std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        for (std::size_t written = 0; written < kSize; written += block.size() * 8) {
            for (auto& v : block) v = rng();
            if (::write(fd, block.data(), block.size() * 8) != static_cast<ssize_t>(block.size() * 8)) return 1;
        }
        ::close(fd);
    }
    (void)sha256_file(file);  // into the page cache

    double best_ours = 1e9, best_openssl = 1e9;
    for (int round = 0; round < 3; ++round) {
        auto start = Clock::now();
        auto digest = sha256_file(file);
        best_ours = std::min(best_ours, std::chrono::duration<double>(Clock::now() - start).count());
        if (!digest) return 1;
        start = Clock::now();
        if (run_quiet({"openssl", "dgst", "-sha256", file.string()}) != 0) return 1;
        best_openssl = std::min(best_openssl, std::chrono::duration<double>(Clock::now() - start).count());
    }
    fs::remove(file);

    double gb = static_cast<double>(kSize) / 1e9;
    std::fprintf(stderr, "sha256_file %.2f GB/s, openssl dgst %.2f GB/s\n", gb / best_ours, gb / best_openssl);
    double ratio = best_openssl / best_ours;  // our throughput over openssl's
    std::printf("sha256_file ratio=%.2f target=>=%.2f %s\n", ratio, kTarget, ratio >= kTarget ? "met" : "missed");
    return 0;
}
