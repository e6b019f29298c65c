// Downloads against curl, from the same loopback server, in the same run:
//   - many files: download_all of 4,000 asset-sized files (about 200 MB), 20 at a time, against
//     curl --parallel with 20, from the test world; wall time, and CPU time (user + system) per request;
//   - large files: one 64 MiB file and one of 1 GiB (with hash and size, as a library or the client jar
//     is asked for) and one the size of the Linux Java runtime archive (no hash, no size, as ensure_java
//     asks for it), each through download_all with one worker against one plain curl; wall time and
//     peak resident memory. These come from a server of this program's own (LargeFileServer), which
//     sends a body from memory in large TLS writes: the test world sends about 120 MB/s, slower than
//     either client takes it. Ours makes the file durable before it reports it done, curl does not:
//     beside curl alone the line gives curl followed by a flush of its file (fsync), the same promise.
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
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/figures.h"
#include "net/download_pool.h"
#include "net/hashing.h"
#include "net/proxy_url.h"
#include "net/transport_override.h"
#include "support/fake_host.h"
#include "world/certificates.h"
#include "world/world.h"

namespace fs = std::filesystem;

namespace {

constexpr int kManyFiles = 4000;
constexpr unsigned kManyWorkers = 20;
// Even counts: the sides take turns going first, and each goes first as often as the other (the side
// that goes first meets the write-back of the round before). Single runs on this kind of machine
// spread by a third either way; these many rounds keep the medians from following one slow run.
constexpr int kManyRounds = 10;
constexpr int kLargeRounds = 12;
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

// ---- the server of the large files

// HTTPS on loopback with the test world's kind of certificate (every host the world plays, signed by
// a CA of its own), a thread per connection, keep-alive, GET only. Bodies are sent from memory in
// 1 MiB writes: the server does one encryption per byte and nothing else, less than either client
// (decryption, then writing, and hashing for ours), so it is never what both wait on.
class LargeFileServer {
public:
    explicit LargeFileServer(const fs::path& ca_file) : certs_(make_test_certificates(World::hosts())) {
        std::ofstream(ca_file) << to_pem(certs_.ca.get());
        ctx_.reset(SSL_CTX_new(TLS_server_method()));
        if (!ctx_ || SSL_CTX_use_certificate(ctx_.get(), certs_.server.get()) != 1 ||
            SSL_CTX_use_PrivateKey(ctx_.get(), certs_.server_key.get()) != 1)
            throw std::runtime_error("large file server: TLS set-up failed");
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("large file server: cannot listen");
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    ~LargeFileServer() {
        ::shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        ::close(listener_);
        std::lock_guard lock(mutex_);
        for (auto& c : connections_) c.join();
    }
    LargeFileServer(const LargeFileServer&) = delete;
    LargeFileServer& operator=(const LargeFileServer&) = delete;

    int port() const { return port_; }
    // Before the clients ask; the body is shared with no copy.
    void serve(const std::string& path, std::shared_ptr<const std::string> body) {
        std::lock_guard lock(mutex_);
        bodies_[path] = std::move(body);
    }

private:
    void accept_loop() {
        for (;;) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;  // shut down
            }
            // As web servers do on keep-alive connections: a short reply goes out at once, not after
            // the client's delayed acknowledgement of the session tickets before it.
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            std::lock_guard lock(mutex_);
            connections_.emplace_back([this, fd] { answer(fd); });
        }
    }

    std::shared_ptr<const std::string> body_of(const std::string& path) {
        std::lock_guard lock(mutex_);
        auto it = bodies_.find(path);
        return it == bodies_.end() ? nullptr : it->second;
    }

    // Requests on one connection until the client closes it.
    void answer(int fd) {
        std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx_.get()), &SSL_free);
        if (ssl && SSL_set_fd(ssl.get(), fd) == 1 && SSL_accept(ssl.get()) == 1) {
            std::string head;
            char chunk[4096];
            for (bool open = true; open;) {
                std::size_t end;
                while ((end = head.find("\r\n\r\n")) == std::string::npos) {
                    const int n = SSL_read(ssl.get(), chunk, sizeof chunk);
                    if (n <= 0) {
                        open = false;
                        break;
                    }
                    head.append(chunk, static_cast<std::size_t>(n));
                }
                if (!open) break;
                const std::string request = head.substr(0, end);
                head.erase(0, end + 4);
                // "GET /path HTTP/1.1"
                const std::size_t first = request.find(' '), second = request.find(' ', first + 1);
                const bool get = request.compare(0, 4, "GET ") == 0 && second != std::string::npos;
                const auto body = get ? body_of(request.substr(first + 1, second - first - 1)) : nullptr;
                const std::string reply = body ? "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                                 "Content-Length: " + std::to_string(body->size()) + "\r\n\r\n"
                                               : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
                open = SSL_write(ssl.get(), reply.data(), static_cast<int>(reply.size())) > 0;
                constexpr std::size_t kWrite = 1u << 20;
                for (std::size_t at = 0; open && body && at < body->size(); at += kWrite) {
                    const int n = static_cast<int>(std::min(kWrite, body->size() - at));
                    open = SSL_write(ssl.get(), body->data() + at, n) == n;
                }
            }
            SSL_shutdown(ssl.get());
        }
        ::close(fd);
    }

    TestCertificates certs_;
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx_{nullptr, &SSL_CTX_free};
    int listener_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const std::string>> bodies_;
    std::vector<std::thread> connections_;
};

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
        if (size != "-") {
            // The 1 GiB case stands past every kind's cap; its listed size still bounds the body.
            task.size = std::stoull(size);
            task.max_size = std::max(kMaxDownloadBytes, *task.size);
        }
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

// Compared a piece at a time: the files may be larger than what memory should hold twice.
bool same_bytes(const fs::path& a, const fs::path& b) {
    std::ifstream in_a(a, std::ios::binary), in_b(b, std::ios::binary);
    if (!in_a || !in_b) return false;
    std::vector<char> piece_a(1 << 20), piece_b(1 << 20);
    for (;;) {
        in_a.read(piece_a.data(), static_cast<std::streamsize>(piece_a.size()));
        in_b.read(piece_b.data(), static_cast<std::streamsize>(piece_b.size()));
        if (in_a.gcount() != in_b.gcount() ||
            !std::equal(piece_a.begin(), piece_a.begin() + in_a.gcount(), piece_b.begin()))
            return false;
        if (in_a.gcount() == 0 || !in_a || !in_b) return in_a.eof() && in_b.eof();
    }
}

struct File {
    std::string url;
    std::string path;  // below the destination folder
    std::optional<std::string> sha1;
    std::optional<std::size_t> size;
};

struct Sides {
    std::vector<double> ours_wall, curl_wall, ours_cpu, curl_cpu, ours_rss, curl_rss;
    std::vector<double> curl_durable;  // curl's wall time and the flush of its files after it
    std::vector<double> ours_requests, curl_requests;
};

// The folder of the run, made before the servers (the large one writes its CA there) and removed after.
struct WorkFolder {
    fs::path root = fs::temp_directory_path() / ("velmoran-bench-download-" + std::to_string(::getpid()));
    WorkFolder() { fs::create_directories(root); }
    ~WorkFolder() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

class Bench {
public:
    const WorkFolder work;
    World world{1.0};
    LargeFileServer large{work.root / "large-ca.pem"};

    struct Server {
        int port;
        fs::path ca;
    };
    Server world_server() const { return {world.port(), world.ca_file()}; }
    Server large_server() const { return {large.port(), work.root / "large-ca.pem"}; }

    // Runs both sides `rounds` times over the files from the server, ours with `workers` download
    // workers; curl in parallel mode when there is more than one file. With `durable`, curl's files are
    // flushed after each of its runs and that time is kept too.
    bool run(const std::string& name, const std::vector<File>& files, unsigned workers, int rounds,
             const Server& server, bool durable, Sides& sides) {
        const fs::path dir = work.root / name;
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
                                            std::to_string(server.port),
                                            server.ca.string(),
                                            (dir / "ours.list").string(),
                                            (dir / "ours").string(),
                                            std::to_string(workers)};
        std::vector<std::string> curl{"curl", "--silent", "--show-error", "--fail", "--create-dirs", "--http1.1",
                                      "--cacert", server.ca.string()};
        for (const auto& host : {kAssetHost, kLargeHost})
            curl.insert(curl.end(), {"--connect-to", host + ":443:127.0.0.1:" + std::to_string(server.port)});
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
                if (!is_ours && durable) sides.curl_durable.push_back(r.wall_s + flush_seconds(dir / "curl", files));
            }
            const std::string flushed =
                durable ? " (" + std::to_string(sides.curl_durable.back()).substr(0, 6) + " s with its flush)" : "";
            std::fprintf(stderr,
                         "%s round %d (%s first): ours %.3f s, %.2f s CPU, %.1f MB peak; curl %.3f s%s, %.2f s CPU, "
                         "%.1f MB peak\n",
                         name.c_str(), round + 1, ours_first ? "ours" : "curl", sides.ours_wall.back(),
                         sides.ours_cpu.back(), sides.ours_rss.back(), sides.curl_wall.back(), flushed.c_str(),
                         sides.curl_cpu.back(), sides.curl_rss.back());
        }
        // Same bytes on both sides.
        for (const auto& f : files) {
            if (!same_bytes(dir / "ours" / f.path, dir / "curl" / f.path)) {
                std::fprintf(stderr, "%s: %s differs between ours and curl's\n", name.c_str(), f.path.c_str());
                return false;
            }
        }
        std::error_code ec;
        fs::remove_all(dir, ec);
        return true;
    }

private:
    // fsync of each file below `dir`, as a program that keeps its downloads would: the seconds it took.
    static double flush_seconds(const fs::path& dir, const std::vector<File>& files) {
        const auto start = std::chrono::steady_clock::now();
        for (const auto& f : files) {
            const int fd = ::open((dir / f.path).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;  // the comparison of the bytes below reports it
            ::fsync(fd);
            ::close(fd);
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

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
    if (!b.run("many", files, kManyWorkers, kManyRounds, b.world_server(), false, s)) return false;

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
    const std::string url = "https://" + kLargeHost + path;
    auto shared = std::make_shared<const std::string>(std::move(body));
    b.large.serve(path, shared);
    // The launcher asks the community's proxy first, which a player's launcher finds serving the file:
    // the same bytes there, so ours makes one request as curl does.
    if (const std::string mirror = proxy_url(url); mirror != url) {
        const std::size_t host_end = mirror.find('/', std::string_view("https://").size());
        b.large.serve(mirror.substr(host_end), shared);
    }
    std::vector<File> files{{url, name + ".bin", std::nullopt, std::nullopt}};
    if (with_checks) {
        files[0].sha1 = hash;
        files[0].size = size;
    }
    std::fprintf(stderr, "%s: one file of %.1f MB, %s\n", name.c_str(), static_cast<double>(size) / 1e6,
                 with_checks ? "with its hash and size" : "without hash or size");
    Sides s;
    if (!b.run(name, files, 1, kLargeRounds, b.large_server(), true, s)) return false;
    const auto ow = bench::spread(s.ours_wall), cw = bench::spread(s.curl_wall);
    const auto om = bench::spread(s.ours_rss), cm = bench::spread(s.curl_rss);
    const auto cd = bench::spread(s.curl_durable);
    char durable[64];
    std::snprintf(durable, sizeof durable, ", ours / that %.2f", ow.median / cd.median);
    bench::report(name, ow.median / cw.median, bench::Better::Lower, kLargeTimeTarget,
                  pair("wall", ow, cw, "s", 3) + "; durable: curl with a flush of its file " +
                      bench::describe(cd, "s", 3) + durable);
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
    // DOWNLOAD_ONLY=<case> (download_all, download_64mib, download_1gib, download_runtime) runs one case.
    const char* only = std::getenv("DOWNLOAD_ONLY");
    auto wanted = [&](const char* name) { return !only || std::strcmp(only, name) == 0; };
    Bench b;
    if (wanted("download_all") && !many_files(b)) return 1;
    std::mt19937_64 rng(64);
    if (wanted("download_64mib") && !large_file(b, "download_64mib", std::size_t{64} << 20, true, rng)) return 1;
    if (wanted("download_1gib") && !large_file(b, "download_1gib", std::size_t{1} << 30, true, rng)) return 1;
    if (wanted("download_runtime") && !large_file(b, "download_runtime", kRuntimeArchiveBytes, false, rng)) return 1;
    return 0;
}
