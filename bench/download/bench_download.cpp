// download_all against curl's own parallel mode: 4,000 asset-sized files (about 200 MB) from the
// test world, 20 at a time, best of three rounds each. Prints "download_all ratio=<ours/curl> …".
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "net/download_pool.h"
#include "net/hashing.h"
#include "support/fake_host.h"
#include "world/world.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFiles = 4000;
constexpr unsigned kWorkers = 20;
constexpr double kTarget = 1.10;

int run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
    World world(1.0);
    const std::string host = "resources.download.minecraft.net";

    // Sizes like the asset objects: mostly a few KiB to a few hundred, a long tail above.
    std::mt19937_64 rng(42);
    std::lognormal_distribution<double> size_of(10.2, 1.1);
    std::vector<DownloadTask> tasks;
    std::uint64_t total = 0;
    fs::path root = fs::temp_directory_path() / ("velmoran-bench-download-" + std::to_string(::getpid()));
    for (int i = 0; i < kFiles; ++i) {
        std::size_t size = std::clamp<std::size_t>(static_cast<std::size_t>(size_of(rng)), 200, 4u << 20);
        std::string body(size, '\0');
        for (std::size_t k = 0; k < size; k += 8) {
            std::uint64_t v = rng();
            std::memcpy(body.data() + k, &v, std::min<std::size_t>(8, size - k));
        }
        std::string hash = sha1_hex(body);
        std::string prefix(hash, 0, 2);
        std::string path;
        path.append("/").append(prefix).append("/").append(hash);
        world.serve_bytes(host, path, std::move(body));
        tasks.push_back({"https://" + host + path, fs::path("objects") / prefix / hash, hash, size});
        total += size;
    }

    // curl's list: the same addresses to the same kind of paths.
    fs::create_directories(root);
    {
        std::ofstream config(root / "curl.config");
        for (const auto& t : tasks)
            config << "url = \"" << t.url << "\"\noutput = \"" << (root / "curl" / t.path).string() << "\"\n";
    }

    double best_ours = 1e9, best_curl = 1e9;
    for (int round = 0; round < 3; ++round) {
        fs::remove_all(root / "ours");
        auto ours = tasks;
        for (auto& t : ours) t.path = root / "ours" / t.path;
        auto app = std::make_shared<App>();
        app->host = std::make_shared<FakeHost>();
        auto start = Clock::now();
        auto result = download_all(app, "assets", std::move(ours), kWorkers);
        double t_ours = seconds_since(start);
        if (!result) {
            std::fprintf(stderr, "download_all failed: %s\n", result.error().c_str());
            return 1;
        }

        fs::remove_all(root / "curl");
        start = Clock::now();
        int code = run({"curl", "--silent", "--show-error", "--fail", "--create-dirs", "--parallel",
                        "--parallel-max", std::to_string(kWorkers), "--http1.1", "--cacert", world.ca_file().string(),
                        "--connect-to", host + ":443:127.0.0.1:" + std::to_string(world.port()), "--config",
                        (root / "curl.config").string()});
        double t_curl = seconds_since(start);
        if (code != 0) {
            std::fprintf(stderr, "curl failed with %d\n", code);
            return 1;
        }
        std::fprintf(stderr, "round %d: download_all %.3f s, curl %.3f s (%.1f MB)\n", round + 1, t_ours, t_curl,
                     static_cast<double>(total) / 1e6);
        best_ours = std::min(best_ours, t_ours);
        best_curl = std::min(best_curl, t_curl);
    }
    fs::remove_all(root);

    double ratio = best_ours / best_curl;
    std::printf("download_all ratio=%.2f target=<=%.2f %s\n", ratio, kTarget, ratio <= kTarget ? "met" : "missed");
    return 0;
}
