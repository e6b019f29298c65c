// sha256_file on one 1 GiB file in the page cache against the in-memory rate of the same library: an
// EVP SHA-256 loop over a 1 MiB buffer, 1 GiB in all. That rate is the ceiling a file hash can reach;
// the goal is to lose at most a tenth of it to reading the file. The two take turns going first;
// figures are medians of the rounds with the minimum and maximum beside them. Measured twice: warm
// (both loops run once before the rounds) and cold, the first hash of a fresh process against the
// first in-memory loop of a fresh process, as a player's launcher hashes a download once. Prints
//   sha256_file ratio=<our throughput / in-memory throughput> target=>=0.90 …
//   sha256_file_cold ratio=<the same, each the first in a fresh process> target=>=0.90 …
//
//   bench_sha256                    the benchmark
//   bench_sha256 cold FILE|-        child: one sha256_file of FILE ("-": the in-memory loop), prints
//                                   its GB/s
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/figures.h"
#include "net/hashing.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kSize = std::size_t{1} << 30;
constexpr std::size_t kBuffer = std::size_t{1} << 20;
constexpr int kRounds = 7;
constexpr double kTarget = 0.9;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The library's own rate: kSize bytes through one digest, from a buffer that stays in the cache.
// Every call's result is checked, so a failing digest cannot pass as a fast one.
bool in_memory_sha256(const std::vector<unsigned char>& buffer) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return false;
    for (std::size_t done = 0; done < kSize; done += buffer.size())
        if (EVP_DigestUpdate(ctx.get(), buffer.data(), buffer.size()) != 1) return false;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    return EVP_DigestFinal_ex(ctx.get(), out, &len) == 1 && len == 32;
}

// The child of the cold figure: the process's first hash, timed from the call (the file is already in
// the page cache; the process start is the same for both sides and not the hash's).
int cold_child(const char* file) {
    std::vector<unsigned char> buffer;
    const bool in_memory = std::strcmp(file, "-") == 0;
    if (in_memory) {
        buffer.resize(kBuffer);
        std::mt19937_64 rng(7);
        for (std::size_t i = 0; i + 8 <= kBuffer; i += 8) {
            const std::uint64_t v = rng();
            std::memcpy(buffer.data() + i, &v, 8);
        }
    }
    const auto start = Clock::now();
    if (in_memory ? !in_memory_sha256(buffer) : !sha256_file(file)) return 1;
    std::printf("%.6f\n", static_cast<double>(kSize) / 1e9 / seconds_since(start));
    return 0;
}

// Runs a cold child and reads its figure; 0 when it failed.
double cold_run(const std::string& file) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return 0;
    std::string self = "/proc/self/exe", mode = "cold", arg = file;
    char* argv[] = {self.data(), mode.data(), arg.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string text;
    char chunk[64];
    for (ssize_t n; spawned == 0 && (n = ::read(fds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, n);
    ::close(fds[0]);
    if (spawned != 0) return 0;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return 0;
    double rate = 0;
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::sscanf(text.c_str(), "%lf", &rate) == 1;
    return ok ? rate : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "cold") == 0) return cold_child(argv[2]);
    if (argc != 1) {
        std::fprintf(stderr, "usage: %s | %s cold FILE|-\n", argv[0], argv[0]);
        return 2;
    }
    fs::path file = fs::temp_directory_path() / ("velmoran-bench-sha256-" + std::to_string(::getpid()));
    std::vector<unsigned char> buffer(kBuffer);
    {
        std::mt19937_64 rng(7);
        std::vector<std::uint64_t> block(kBuffer / 8);
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return 1;
        for (std::size_t written = 0; written < kSize; written += kBuffer) {
            for (auto& v : block) v = rng();
            if (::write(fd, block.data(), kBuffer) != static_cast<ssize_t>(kBuffer)) return 1;
        }
        ::close(fd);
        std::memcpy(buffer.data(), block.data(), kBuffer);
    }
    // Both warm: the file in the page cache, the library's code and tables loaded.
    if (!sha256_file(file) || !in_memory_sha256(buffer)) return 1;

    std::vector<double> ours, memory;
    for (int round = 0; round < kRounds; ++round) {
        const bool ours_first = round % 2 == 0;
        for (int turn = 0; turn < 2; ++turn) {
            const auto start = Clock::now();
            if ((turn == 0) == ours_first) {
                if (!sha256_file(file)) return 1;
                ours.push_back(static_cast<double>(kSize) / 1e9 / seconds_since(start));
            } else {
                if (!in_memory_sha256(buffer)) return 1;
                memory.push_back(static_cast<double>(kSize) / 1e9 / seconds_since(start));
            }
        }
        std::fprintf(stderr, "round %d: sha256_file %.2f GB/s, in memory %.2f GB/s\n", round + 1, ours.back(),
                     memory.back());
    }

    std::vector<double> ours_cold, memory_cold;
    for (int round = 0; round < kRounds; ++round) {
        const bool ours_first = round % 2 == 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool is_ours = (turn == 0) == ours_first;
            const double rate = cold_run(is_ours ? file.string() : "-");
            if (rate <= 0) return 1;
            (is_ours ? ours_cold : memory_cold).push_back(rate);
        }
        std::fprintf(stderr, "cold round %d: sha256_file %.2f GB/s, in memory %.2f GB/s\n", round + 1,
                     ours_cold.back(), memory_cold.back());
    }
    fs::remove(file);

    const auto o = bench::spread(ours), m = bench::spread(memory);
    bench::report("sha256_file", o.median / m.median, bench::Better::Higher, kTarget,
                  "throughput: sha256_file " + bench::describe(o, "GB/s", 2) + ", EVP SHA-256 in memory " +
                      bench::describe(m, "GB/s", 2) + ", " + std::to_string(kRounds) + " rounds");
    const auto oc = bench::spread(ours_cold), mc = bench::spread(memory_cold);
    bench::report("sha256_file_cold", oc.median / mc.median, bench::Better::Higher, kTarget,
                  "first hash of a fresh process: sha256_file " + bench::describe(oc, "GB/s", 2) +
                      ", EVP SHA-256 in memory " + bench::describe(mc, "GB/s", 2) + ", " + std::to_string(kRounds) +
                      " rounds");
    return 0;
}
