// The test world: one loopback HTTPS server that plays every outside party of the launcher.
//
//   World world;                       // CA + certificate made now, server on an ephemeral port,
//                                      // transport override installed (every known host -> world)
//   world.serve_bytes("cdn.velmoran.net", "/modpack/mods.json", R"({"files":[]})");
//   world.serve_mirrored("https://libraries.minecraft.net/a/b.jar", bytes);  // direct + "/proxy/…"
//   world.route("velmoran.net", "POST", "/api/auth/login", [](const WorldRequest& r) {
//       return WorldReply::json(200, R"({"ok":true})"); });
//   world.fault("cdn.velmoran.net", "/proxy/mojang-libs/a/b.jar", {.status = 404});
//   world.requests();                  // every request so far, in arrival order
//
// Routing is by Host header, then method, then the path without its query (a path ending in "*"
// matches by prefix; HEAD is answered by the GET route without a body). A path nobody serves is 404.
// Faults sit in front of a route and are keyed by host and exact path; mirror_down(true) answers 502
// for every "/proxy/…" path of the content host.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct WorldRequest {
    std::string method;
    std::string host;  // without the port
    std::string path;
    std::string query;  // after "?", raw; empty when none
    std::string version;  // "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers;  // as received
    std::string body;
    int remote_port = 0;  // tells connections apart
    std::chrono::steady_clock::time_point at;

    std::optional<std::string> header(std::string_view name) const;  // case-insensitive
};

struct WorldReply {
    int status = 200;
    std::string body;
    std::string content_type = "application/octet-stream";
    std::vector<std::pair<std::string, std::string>> headers;
    // Sent without a length (chunked), so a HEAD reply carries no "content-length" at all.
    bool chunked = false;
    // A body made while it is sent (chunked, `body` unused): each call gives the next piece, nothing
    // ends the body. For bodies without end, crawling ones, or ones cut into chosen pieces. Called on
    // the server's thread until the body ends or the client has gone.
    std::function<std::optional<std::string>()> stream;
    // With stream: announced as the Content-Length instead of chunking (the pieces may stop short of
    // it, and then the connection is dropped)...
    std::optional<std::uint64_t> length;
    // ...or sent with neither, the end of the body being the end of the connection.
    bool until_close = false;

    static WorldReply bytes(std::string body, std::string content_type = "application/octet-stream");
    static WorldReply json(int status, std::string body);
    static WorldReply redirect(int status, std::string location);
};

using WorldHandler = std::function<WorldReply(const WorldRequest&)>;

struct Fault {
    std::optional<int> status;             // answer this status (empty body)
    bool html_on_200 = false;              // 200 with an HTML error page
    std::optional<std::string> json_404;   // 404 with this JSON body
    std::chrono::milliseconds delay{0};    // wait before answering
    std::optional<std::size_t> drop_after; // close the connection after this many body bytes
    int fail_times = 0;                    // the first N requests answer fail_status, then normal
    int fail_status = 500;
};

class World {
public:
    // Starts the server and installs the transport override (time-out scale as given). One world at a
    // time: the override is process-wide, and the destructor removes it.
    explicit World(double timeout_scale = 0.02);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    int port() const;
    const std::filesystem::path& ca_file() const;
    // Every host name the certificate covers and the override maps.
    static const std::vector<std::string>& hosts();
    // Points the transport override at this world again (after a test changed it).
    void install_transport(double timeout_scale = 0.02) const;

    void route(const std::string& host, const std::string& method, const std::string& path,
               WorldHandler handler);
    void serve_bytes(const std::string& host, const std::string& path, std::string bytes,
                     std::string content_type = "application/octet-stream");
    // The same bytes at a direct https address and at its "/proxy/…" mirror path on the content host.
    void serve_mirrored(const std::string& url, std::string bytes);
    void fault(const std::string& host, const std::string& path, Fault fault);
    void clear_faults();
    void mirror_down(bool down);

    std::vector<WorldRequest> requests() const;
    void clear_requests();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// Host and path of an https address ("https://h/p?q" -> {"h", "/p"}).
std::pair<std::string, std::string> split_url(const std::string& url);
