// Downloads against curl, from the same loopback test world, in the same run:
//   - many files: download_all of 4,000 asset-sized files (about 200 MB), 20 at a time, against
//     curl --parallel with 20; wall time, and CPU time (user + system) per request;
//   - large files: one 64 MiB file (with hash and size, as a library or the client jar) and one the
//     size of the Linux Java runtime archive (no hash, no size, as ensure_java asks for it), each
//     through download_all with one worker against one plain curl; wall time and peak resident memory.
//
// Both sides run as child processes started the same way (ours is this program again in a child
// mode, each started through the measuring copy of bench/common/figures.h), so their CPU time and peak
// memory come from the same wait4() and the server's own work is in neither. The sides take turns going first; every figure is the median of the rounds, with the
// minimum and maximum beside it. Nothing is synced between the commands: each side may meet the
// other's write-back, and the alternation shares that out.
//
//   bench_download                                  the benchmark
//   bench_download fetch PORT CA LIST DEST WORKERS  child: download_all of LIST (lines "url path sha1
//                                                   size", "-" for none) below DEST
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/figures.h"
#include "net/download_pool.h"
#include "net/hashing.h"
#include "net/transport_override.h"
#include "support/fake_host.h"
#include "world/world.h"

namespace fs = std::filesystem;

namespace {

constexpr int kManyFiles = 4000;
constexpr unsigned kManyWorkers = 20;
constexpr int kManyRounds = 5;
constexpr int kLargeRounds = 7;
constexpr double kManyTimeTarget = 1.10;
constexpr double kCpuTarget = 1.5;
constexpr double kLargeTimeTarget = 1.2;
constexpr double kLargeMemoryTarget = 2.0;
// The Linux x64 Java 21 runtime archive (a tar.gz) is about this large.
constexpr std::size_t kRuntimeArchiveBytes = 49'500'000;

const std::string kAssetHost = "resources.download.minecraft.net";
const std::string kLargeHost = "libraries.minecraft.net";

std::string random_bytes(std::mt19937_64& rng, std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t k = 0; k < size; k += 8) {
        const std::uint64_t v = rng();
        std::memcpy(body.data() + k, &v, std::min<std::size_t>(8, size - k));
    }
    return body;
}

// ---- the child: our side

int fetch_child(int port, const fs::path& ca, const fs::path& list, const fs::path& dest, unsigned workers) {
    TransportOverride route;
    for (const auto& host : World::hosts()) route.hosts[host] = port;
    route.ca_file = ca;
    set_transport_override(std::move(route));

    std::vector<DownloadTask> tasks;
    std::ifstream in(list);
    std::string url, path, sha1, size;
    while (in >> url >> path >> sha1 >> size) {
        DownloadTask task{url, dest / path, std::nullopt, std::nullopt};
        if (sha1 != "-") task.sha1 = sha1;
        if (size != "-") task.size = std::stoull(size);
        tasks.push_back(std::move(task));
    }
    auto app = std::make_shared<App>();
    app->host = std::make_shared<FakeHost>();
    auto done = download_all(app, "bench", std::move(tasks), workers);
    if (!done) {
        std::fprintf(stderr, "download_all failed: %s\n", done.error().c_str());
        return 1;
    }
    return 0;
}

// ---- the benchmark

struct File {
    std::string url;
    std::string path;  // below the destination folder
    std::optional<std::string> sha1;
    std::optional<std::size_t> size;
};

struct Sides {
    std::vector<double> ours_wall, curl_wall, ours_cpu, curl_cpu, ours_rss, curl_rss;
    std::vector<double> ours_requests, curl_requests;
};

class Bench {
public:
    Bench() {
        root_ = fs::temp_directory_path() / ("velmoran-bench-download-" + std::to_string(::getpid()));
        fs::create_directories(root_);
    }
    ~Bench() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    World world{1.0};

    // Runs both sides `rounds` times over the files, ours with `workers` download workers; curl in
    // parallel mode when there is more than one file.
    bool run(const std::string& name, const std::vector<File>& files, unsigned workers, int rounds, Sides& sides) {
        const fs::path dir = root_ / name;
        fs::create_directories(dir);
        {
            std::ofstream list(dir / "ours.list"), config(dir / "curl.config");
            for (const auto& f : files) {
                list << f.url << ' ' << f.path << ' ' << f.sha1.value_or("-") << ' '
                     << (f.size ? std::to_string(*f.size) : "-") << '\n';
                config << "url = \"" << f.url << "\"\noutput = \"" << (dir / "curl" / f.path).string() << "\"\n";
            }
        }
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        const std::vector<std::string> ours{self,
                                            "fetch",
                                            std::to_string(world.port()),
                                            world.ca_file().string(),
                                            (dir / "ours.list").string(),
                                            (dir / "ours").string(),
                                            std::to_string(workers)};
        std::vector<std::string> curl{"curl", "--silent", "--show-error", "--fail", "--create-dirs", "--http1.1",
                                      "--cacert", world.ca_file().string()};
        for (const auto& host : {kAssetHost, kLargeHost})
            curl.insert(curl.end(), {"--connect-to", host + ":443:127.0.0.1:" + std::to_string(world.port())});
        if (files.size() > 1) curl.insert(curl.end(), {"--parallel", "--parallel-max", std::to_string(workers)});
        curl.insert(curl.end(), {"--config", (dir / "curl.config").string()});

        for (int round = 0; round < rounds; ++round) {
            std::error_code ec;
            fs::remove_all(dir / "ours", ec);
            fs::remove_all(dir / "curl", ec);
            const bool ours_first = round % 2 == 0;
            for (int turn = 0; turn < 2; ++turn) {
                const bool is_ours = (turn == 0) == ours_first;
                world.clear_requests();
                const bench::ChildRun r = bench::run_measured(is_ours ? ours : curl);
                const double requests = static_cast<double>(world.requests().size());
                if (r.exit_code != 0) {
                    std::fprintf(stderr, "%s: %s failed (exit %d)\n", name.c_str(), is_ours ? "ours" : "curl",
                                 r.exit_code);
                    return false;
                }
                (is_ours ? sides.ours_wall : sides.curl_wall).push_back(r.wall_s);
                (is_ours ? sides.ours_cpu : sides.curl_cpu).push_back(r.cpu_s);
                (is_ours ? sides.ours_rss : sides.curl_rss).push_back(r.peak_rss_mb);
                (is_ours ? sides.ours_requests : sides.curl_requests).push_back(requests);
            }
            std::fprintf(stderr,
                         "%s round %d (%s first): ours %.3f s, %.2f s CPU, %.1f MB peak; curl %.3f s, %.2f s CPU, "
                         "%.1f MB peak\n",
                         name.c_str(), round + 1, ours_first ? "ours" : "curl", sides.ours_wall.back(),
                         sides.ours_cpu.back(), sides.ours_rss.back(), sides.curl_wall.back(), sides.curl_cpu.back(),
                         sides.curl_rss.back());
        }
        // Same bytes on both sides.
        for (const auto& f : files) {
            std::ifstream a(dir / "ours" / f.path, std::ios::binary), b(dir / "curl" / f.path, std::ios::binary);
            std::stringstream sa, sb;
            sa << a.rdbuf();
            sb << b.rdbuf();
            if (!a || !b || sa.str() != sb.str()) {
                std::fprintf(stderr, "%s: %s differs between ours and curl's\n", name.c_str(), f.path.c_str());
                return false;
            }
        }
        std::error_code ec;
        fs::remove_all(dir, ec);
        return true;
    }

private:
    fs::path root_;
};

std::string pair(const char* what, const bench::Spread& ours, const bench::Spread& curl, const char* unit,
                 int decimals) {
    return std::string(what) + ": ours " + bench::describe(ours, unit, decimals) + ", curl " +
           bench::describe(curl, unit, decimals) + ", " + std::to_string(ours.rounds) + " rounds";
}

bool many_files(Bench& b) {
    std::mt19937_64 rng(42);
    // Sizes like the asset objects: mostly a few KiB to a few hundred, a long tail above.
    std::lognormal_distribution<double> size_of(10.2, 1.1);
    std::vector<File> files;
    std::uint64_t total = 0;
    for (int i = 0; i < kManyFiles; ++i) {
        const std::size_t size = std::clamp<std::size_t>(static_cast<std::size_t>(size_of(rng)), 200, 4u << 20);
        std::string body = random_bytes(rng, size);
        const std::string hash = sha1_hex(body);
        const std::string path = hash.substr(0, 2) + "/" + hash;
        b.world.serve_bytes(kAssetHost, "/" + path, std::move(body));
        files.push_back({"https://" + kAssetHost + "/" + path, "objects/" + path, hash, size});
        total += size;
    }
    std::fprintf(stderr, "many files: %d files, %.1f MB, %u at a time\n", kManyFiles, static_cast<double>(total) / 1e6,
                 kManyWorkers);
    Sides s;
    if (!b.run("many", files, kManyWorkers, kManyRounds, s)) return false;

    const auto ow = bench::spread(s.ours_wall), cw = bench::spread(s.curl_wall);
    bench::report("download_all", ow.median / cw.median, bench::Better::Lower, kManyTimeTarget,
                  pair("wall", ow, cw, "s", 3));

    // CPU time per request the server answered during the side's run.
    std::vector<double> ours_per, curl_per;
    for (std::size_t i = 0; i < s.ours_cpu.size(); ++i) {
        ours_per.push_back(s.ours_cpu[i] / std::max(1.0, s.ours_requests[i]) * 1e6);
        curl_per.push_back(s.curl_cpu[i] / std::max(1.0, s.curl_requests[i]) * 1e6);
    }
    const auto oc = bench::spread(ours_per), cc = bench::spread(curl_per);
    bench::report("download_all_cpu", oc.median / cc.median, bench::Better::Lower, kCpuTarget,
                  pair("CPU per request", oc, cc, "us", 0) + ", requests per run ours " +
                      std::to_string(static_cast<long>(bench::spread(s.ours_requests).median)) + ", curl " +
                      std::to_string(static_cast<long>(bench::spread(s.curl_requests).median)));
    return true;
}

bool large_file(Bench& b, const std::string& name, std::size_t size, bool with_checks, std::mt19937_64& rng) {
    std::string body = random_bytes(rng, size);
    const std::string hash = sha1_hex(body);
    const std::string path = "/org/velmoran/bench/" + name + ".bin";
    b.world.serve_bytes(kLargeHost, path, std::move(body));
    std::vector<File> files{{"https://" + kLargeHost + path, name + ".bin", std::nullopt, std::nullopt}};
    if (with_checks) {
        files[0].sha1 = hash;
        files[0].size = size;
    }
    std::fprintf(stderr, "%s: one file of %.1f MB, %s\n", name.c_str(), static_cast<double>(size) / 1e6,
                 with_checks ? "with its hash and size" : "without hash or size");
    Sides s;
    if (!b.run(name, files, 1, kLargeRounds, s)) return false;
    const auto ow = bench::spread(s.ours_wall), cw = bench::spread(s.curl_wall);
    const auto om = bench::spread(s.ours_rss), cm = bench::spread(s.curl_rss);
    bench::report(name, ow.median / cw.median, bench::Better::Lower, kLargeTimeTarget, pair("wall", ow, cw, "s", 3));
    bench::report(name + "_memory", om.median / cm.median, bench::Better::Lower, kLargeMemoryTarget,
                  pair("peak resident", om, cm, "MB", 1));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (const int measured = bench::measure_main(argc, argv); measured >= 0) return measured;
    if (argc == 7 && std::strcmp(argv[1], "fetch") == 0)
        return fetch_child(std::atoi(argv[2]), argv[3], argv[4], argv[5], static_cast<unsigned>(std::atoi(argv[6])));
    if (argc != 1) {
        std::fprintf(stderr, "usage: %s | %s fetch PORT CA LIST DEST WORKERS\n", argv[0], argv[0]);
        return 2;
    }
    Bench b;
    if (!many_files(b)) return 1;
    std::mt19937_64 rng(64);
    if (!large_file(b, "download_64mib", std::size_t{64} << 20, true, rng)) return 1;
    if (!large_file(b, "download_runtime", kRuntimeArchiveBytes, false, rng)) return 1;
    return 0;
}
