// sha256_file on one 1 GiB file in the page cache against the in-memory rate of the same library: an
// EVP SHA-256 loop over a 1 MiB buffer, 1 GiB in all. That rate is the ceiling a file hash can reach;
// the goal is to lose at most a tenth of it to reading the file. The two take turns going first;
// figures are medians of the rounds with the minimum and maximum beside them. Prints
// "sha256_file ratio=<our throughput / in-memory throughput> target=>=0.90 …".
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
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

}  // namespace

int main() {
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
    fs::remove(file);

    const auto o = bench::spread(ours), m = bench::spread(memory);
    bench::report("sha256_file", o.median / m.median, bench::Better::Higher, kTarget,
                  "throughput: sha256_file " + bench::describe(o, "GB/s", 2) + ", EVP SHA-256 in memory " +
                      bench::describe(m, "GB/s", 2) + ", " + std::to_string(kRounds) + " rounds");
    return 0;
}
