#include "world/world.h"

#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "core/constants.h"
#include "net/proxy_url.h"
#include "net/transport_override.h"
#include "world/certificates.h"

namespace {

// Each byte goes through unsigned char so tolower never gets a negative value for bytes above 127.
std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Only the lowercased host part of the content address is kept, since request hosts are compared
// in that form.
std::string host_of_content_host() { return split_url(std::string(velmoran::kContentHost)).first; }

// The body used for the html_on_200 fault.
const char* kHtmlPage = "<!DOCTYPE html>\n<html><head><title>502</title></head><body>Bad gateway</body></html>\n";

struct Route {
    std::string host, method, path;
    WorldHandler handler;
};

// failures_left starts at fail_times and drops by one on each matching request.
struct FaultState {
    Fault fault;
    int failures_left = 0;
};

}  // namespace

struct World::Impl {
    TestCertificates certs;
    std::filesystem::path dir;
    std::filesystem::path ca_file;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread listener;
    int port = 0;

    // Guards routes, faults, mirror_is_down and log; mutable so const members such as requests()
    // can lock it.
    mutable std::mutex mutex;
    std::vector<Route> routes;
    std::map<std::pair<std::string, std::string>, FaultState> faults;
    bool mirror_is_down = false;
    std::vector<WorldRequest> log;

    // The route for a request: an exact path wins over a prefix ("…*"); the longest prefix wins.
    std::optional<WorldHandler> find(const WorldRequest& r) const {
        // HEAD looks up the GET route.
        std::string method = r.method == "HEAD" ? "GET" : r.method;
        const Route* best = nullptr;
        std::size_t best_len = 0;
        for (const auto& route : routes) {
            if (route.host != r.host || route.method != method) continue;
            if (route.path == r.path) return route.handler;
            if (route.path.ends_with('*')) {
                std::string_view prefix(route.path.data(), route.path.size() - 1);
                if (r.path.starts_with(prefix) && prefix.size() + 1 > best_len) {
                    best = &route;
                    best_len = prefix.size() + 1;
                }
            }
        }
        if (best) return best->handler;
        return std::nullopt;
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        WorldRequest r;
        r.method = req.method;
        r.host = req.get_header_value("Host");
        // Drops a port: "cdn.x:8443" becomes "cdn.x".
        if (auto colon = r.host.rfind(':'); colon != std::string::npos) r.host.resize(colon);
        r.host = lower(r.host);
        // The raw target, not httplib's decoded path: escaped names must arrive as sent.
        const std::string& target = req.target.empty() ? req.path : req.target;
        // The query is split off here and never takes part in routing or fault lookup.
        auto q = target.find('?');
        r.path = target.substr(0, q);
        if (q != std::string::npos) r.query = target.substr(q + 1);
        r.version = req.version;
        for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
        r.body = req.body;
        r.remote_port = req.remote_port;
        r.at = std::chrono::steady_clock::now();

        std::optional<Fault> fault;
        bool mirror_down_now = false;
        std::optional<WorldHandler> handler;
        {
            // Faults, the mirror flag and the route are read under the lock, because tests change
            // them from other threads while the server runs.
            std::lock_guard g(mutex);
            log.push_back(r);
            // Fault lookup needs the exact path; prefix patterns do not apply to faults.
            if (auto it = faults.find({r.host, r.path}); it != faults.end()) {
                fault = it->second.fault;
                // With fail_times=2 and fail_status=503, the first two requests answer 503 and the
                // third falls through to normal. Once fail_times is above zero, a set status is
                // dropped after the failures run out. With fail_times=0, status is kept for every
                // request.
                if (it->second.failures_left > 0) {
                    --it->second.failures_left;
                    fault->status = fault->fail_status;
                } else if (fault->fail_times > 0) {
                    fault->status.reset();  // the failures are used up: answer normally
                }
            }
            mirror_down_now = mirror_is_down && r.host == host_of_content_host() && r.path.starts_with("/proxy/");
            handler = find(r);
        }

        // The sleep happens after the lock is released, so a delayed path does not hold up other
        // requests; it comes before every outcome, even a 502 for a downed mirror.
        if (fault && fault->delay.count() > 0) std::this_thread::sleep_for(fault->delay);
        // Precedence is mirror down, then fault status, HTML page, JSON 404, and finally the
        // handler; drop_after reaches only the handler's reply.
        if (mirror_down_now) return reply(res, WorldReply{502, "", "text/plain", {}}, std::nullopt);
        if (fault && fault->status) return reply(res, WorldReply{*fault->status, "", "text/plain", {}}, std::nullopt);
        if (fault && fault->html_on_200) return reply(res, WorldReply{200, kHtmlPage, "text/html", {}}, std::nullopt);
        if (fault && fault->json_404) return reply(res, WorldReply::json(404, *fault->json_404), std::nullopt);
        // An unrouted path gets an empty 404.
        WorldReply answer = handler ? (*handler)(r) : WorldReply{404, "", "text/plain", {}};
        reply(res, std::move(answer), fault ? fault->drop_after : std::nullopt);
    }

    // Branches are tried in order: stream with length, stream until close, chunked stream, chunked
    // body, plain body, truncated body. A stream therefore ignores drop_after, and a chunked body
    // with drop_after takes the truncated path.
    static void reply(httplib::Response& res, WorldReply answer, std::optional<std::size_t> drop_after) {
        res.status = answer.status;
        for (auto& [k, v] : answer.headers) res.set_header(k.c_str(), v);
        // A stream that runs out before the announced length makes the provider return false,
        // which drops the connection mid-body.
        if (answer.stream && answer.length) {
            res.set_content_provider(*answer.length, answer.content_type.c_str(),
                                     [next = std::move(answer.stream)](std::size_t, std::size_t, httplib::DataSink& sink) {
                                         auto piece = next();
                                         return piece && sink.write(piece->data(), piece->size());
                                     });
            return;
        }
        if (answer.stream && answer.until_close) {
            // Ending the provider with false drops the connection: that is the body's end.
            res.set_content_provider(answer.content_type.c_str(),
                                     [next = std::move(answer.stream)](std::size_t, httplib::DataSink& sink) {
                                         auto piece = next();
                                         return piece && sink.write(piece->data(), piece->size());
                                     });
            return;
        }
        if (answer.stream) {
            res.set_chunked_content_provider(answer.content_type.c_str(),
                                             [next = std::move(answer.stream)](std::size_t, httplib::DataSink& sink) {
                                                 auto piece = next();
                                                 // In chunked mode, running out of pieces ends the
                                                 // body cleanly with the final chunk instead of
                                                 // dropping.
                                                 if (!piece) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 return sink.write(piece->data(), piece->size());
                                             });
            return;
        }
        if (answer.chunked && !drop_after) {
            // The body moves into a shared string so every copy of the provider reads one buffer.
            auto body = std::make_shared<std::string>(std::move(answer.body));
            res.set_chunked_content_provider(answer.content_type.c_str(), [body](std::size_t offset, httplib::DataSink& sink) {
                // Everything from offset on goes out as one chunk, then the body ends.
                if (offset < body->size()) sink.write(body->data() + offset, body->size() - offset);
                sink.done();
                return true;
            });
            return;
        }
        if (!drop_after) {
            res.set_content(answer.body, answer.content_type.c_str());
            return;
        }
        // Announce the whole length, send part of it, then drop the connection.
        auto body = std::make_shared<std::string>(std::move(answer.body));
        // Example: a 1000-byte body with drop_after 300 announces Content-Length 1000. The first
        // call writes bytes 0–299; the next call sees offset 300 ≥ cut, returns false, and the
        // connection drops.
        std::size_t cut = std::min(*drop_after, body->size());
        res.set_content_provider(body->size(), answer.content_type.c_str(),
                                 [body, cut](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset >= cut) return false;
                                     sink.write(body->data() + offset, cut - offset);
                                     return true;
                                 });
    }
};

// Linear, case-insensitive search; with duplicate headers the first one received wins.
std::optional<std::string> WorldRequest::header(std::string_view name) const {
    const std::string key = lower(name);
    for (const auto& [k, v] : headers)
        if (lower(k) == key) return v;
    return std::nullopt;
}

WorldReply WorldReply::bytes(std::string body, std::string content_type) {
    return WorldReply{200, std::move(body), std::move(content_type), {}};
}

WorldReply WorldReply::json(int status, std::string body) {
    return WorldReply{status, std::move(body), "application/json", {}};
}

WorldReply WorldReply::redirect(int status, std::string location) {
    return WorldReply{status, "", "text/plain", {{"Location", std::move(location)}}};
}

std::pair<std::string, std::string> split_url(const std::string& url) {
    std::string_view rest(url);
    if (auto scheme = rest.find("://"); scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
    auto slash = rest.find('/');
    std::string host(rest.substr(0, slash));
    std::string path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    if (auto q = path.find('?'); q != std::string::npos) path.resize(q);
    return {lower(host), path};
}

const std::vector<std::string>& World::hosts() {
    // Built once, on first call; the function-local static makes that initialization thread-safe.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out{
            std::string(velmoran::kMakerDomain),        host_of_content_host(),
            std::string(velmoran::kGameServerHost),     std::string(velmoran::kAssetHost),
            std::string(velmoran::kLauncherMetaHost),   std::string(velmoran::kPistonMetaHost),
            std::string(velmoran::kPistonDataHost),     std::string(velmoran::kLibrariesHost),
            std::string(velmoran::kNeoForgeMavenHost),  std::string(velmoran::kAdoptiumApiHost),
            "localhost",
        };
        // The account address may differ from the bare domain one day; map its host too.
        auto account = split_url(std::string(velmoran::kDefaultAuthUrl)).first;
        // The account host is added only if it is not already listed, so the list has no
        // duplicates.
        if (std::ranges::find(out, account) == out.end()) out.push_back(account);
        return out;
    }();
    return names;
}

World::World(double timeout_scale) : impl_(std::make_shared<Impl>()) {
    Impl& w = *impl_;
    // The server certificate covers every name in hosts(), so redirected clients accept it for
    // each host.
    w.certs = make_test_certificates(hosts());
    char dir_template[] = "/tmp/velmoran-world-XXXXXX";
    // mkdtemp fills in the X's and creates the folder; on failure the constructor throws before
    // starting a server.
    if (!::mkdtemp(dir_template)) throw std::runtime_error("test world: no temporary folder");
    w.dir = dir_template;
    w.ca_file = w.dir / "ca.pem";
    // The CA goes to disk as PEM so clients given ca_file can trust the server certificate.
    std::ofstream(w.ca_file) << to_pem(w.certs.ca.get());

    w.server = std::make_unique<httplib::SSLServer>(w.certs.server.get(), w.certs.server_key.get());
    if (!w.server->is_valid()) throw std::runtime_error("test world: TLS server could not start");
    // Kept-alive connections hold a thread each: 20 pool workers and a peer tool at once must fit.
    // The server answers once its threads are made: the world is ready only then, so a test that
    // counts the process's threads sees all of the world's from the start.
    auto threads_made = std::make_shared<std::promise<void>>();
    std::future<void> threads_ready = threads_made->get_future();
    // The promise is fulfilled only on the first call; exchanging it for null keeps a later call
    // from setting it twice, which would throw.
    w.server->new_task_queue = [threads_made]() mutable {
        auto* pool = new httplib::ThreadPool(96);
        if (threads_made) std::exchange(threads_made, nullptr)->set_value();
        return pool;
    };
    w.server->set_keep_alive_max_count(1000000);
    w.server->set_keep_alive_timeout(30);
    // 256u << 20 is 268435456 bytes (256 MiB) of request body.
    w.server->set_payload_max_length(256u << 20);
    // Headers and body leave in separate writes: without this, Nagle and delayed ACKs add 40 ms to
    // every small reply.
    w.server->set_tcp_nodelay(true);
    // The raw Impl pointer stays valid because the destructor stops the server and joins the
    // listener while impl_ still owns Impl.
    auto handler = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
    w.server->Get(".*", handler);
    w.server->Post(".*", handler);
    w.server->Put(".*", handler);
    w.server->Delete(".*", handler);
    w.server->Patch(".*", handler);
    w.server->Options(".*", handler);
    // No SO_REUSEPORT (the library's default): a port is this world's alone, never shared with the
    // world of another test program, whose requests would then reach this one.
    w.server->set_socket_options([](socket_t) {});
    // Picks a free loopback port; a result of zero or less means binding failed.
    w.port = w.server->bind_to_any_port("127.0.0.1");
    if (w.port <= 0) throw std::runtime_error("test world: no port");
    w.listener = std::thread([server = w.server.get()] { server->listen_after_bind(); });
    // Waits first for the pool, then polls until the server reports running, so no request can
    // race a half-started server.
    threads_ready.wait();
    while (!w.server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    install_transport(timeout_scale);
}

// The override is removed first so new traffic stops aiming at a server that is shutting down. The
// temporary folder goes last, and errors from its removal are ignored.
World::~World() {
    clear_transport_override();
    impl_->server->stop();
    if (impl_->listener.joinable()) impl_->listener.join();
    std::error_code ec;
    std::filesystem::remove_all(impl_->dir, ec);
}

int World::port() const { return impl_->port; }
const std::filesystem::path& World::ca_file() const { return impl_->ca_file; }

void World::install_transport(double timeout_scale) const {
    TransportOverride o;
    // Every known host maps to this one port; the Host header then picks the route.
    for (const auto& h : hosts()) o.hosts[h] = impl_->port;
    o.ca_file = impl_->ca_file;
    o.timeout_scale = timeout_scale;
    set_transport_override(std::move(o));
}

void World::route(const std::string& host, const std::string& method, const std::string& path,
                  WorldHandler handler) {
    // Only the host is lowercased; method and path must match exactly.
    const std::string name = lower(host);
    std::lock_guard g(impl_->mutex);
    auto& routes = impl_->routes;
    // A later route for the same place replaces the earlier one.
    std::erase_if(routes, [&](const Route& r) { return r.host == name && r.method == method && r.path == path; });
    routes.push_back({name, method, path, std::move(handler)});
}

void World::serve_bytes(const std::string& host, const std::string& path, std::string bytes,
                        std::string content_type) {
    // The bytes are held once in a shared string, and each reply copies from it.
    auto body = std::make_shared<const std::string>(std::move(bytes));
    route(host, "GET", path, [body, content_type](const WorldRequest&) { return WorldReply::bytes(*body, content_type); });
}

void World::serve_mirrored(const std::string& url, std::string bytes) {
    auto [host, path] = split_url(url);
    // bytes is copied here and moved below. When proxy_url returns the address unchanged, only the
    // direct route is added.
    serve_bytes(host, path, bytes);
    std::string mirror = proxy_url(url);
    if (mirror != url) {
        auto [mhost, mpath] = split_url(mirror);
        serve_bytes(mhost, mpath, std::move(bytes));
    }
}

void World::fault(const std::string& host, const std::string& path, Fault fault) {
    std::lock_guard g(impl_->mutex);
    int failures = fault.fail_times;
    // A new fault replaces any earlier one for the same host and path, and its failure count
    // starts over. The path is not lowercased.
    impl_->faults[{lower(host), path}] = FaultState{std::move(fault), failures};
}

void World::clear_faults() {
    std::lock_guard g(impl_->mutex);
    impl_->faults.clear();
    // Clearing faults also brings the mirror back up.
    impl_->mirror_is_down = false;
}

void World::mirror_down(bool down) {
    std::lock_guard g(impl_->mutex);
    impl_->mirror_is_down = down;
}

std::vector<WorldRequest> World::requests() const {
    std::lock_guard g(impl_->mutex);
    // Returns a copy taken under the lock, so callers can read it while requests keep arriving.
    return impl_->log;
}

void World::clear_requests() {
    std::lock_guard g(impl_->mutex);
    impl_->log.clear();
}
