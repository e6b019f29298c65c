// HttpClient: the one way this launcher talks HTTP.
//
//   HttpClient client = HttpClient::make({.request_timeout = 30s, .connect_timeout = 15s}).value();
//   Result<HttpResponse> r = client.send({.url = "https://…", .user_agent = true});
//   Result<HttpResponse> r = client.send(HttpRequest::post_json(url, body_text));
//   Result<HttpResponse> r = client.send_to({.url = …}, [&](std::string_view piece) { … });  // streamed
//
// A client is one libcurl easy handle: use it from one thread at a time; it keeps its connections
// alive between requests, so a worker that fetches many files reuses them. Every request is HTTP/1.1
// with certificate checks on, follows at most 10 redirects and only to https, takes proxies from the
// usual environment variables and never asks for a compressed body (bodies are hashed as sent). The
// user agent "VelmoranLauncher/1.0" is sent only when the request asks for it.
//
// Redirects are followed here, one hop at a time, so that each target is checked before anything is
// sent to it: a redirect to anything but https is refused, and a request that carries the session
// token or the password (same_host_redirects_only) follows none off its own scheme, host and port.
// A request's own headers (HttpRequest::headers) go only to its own scheme, host and port: a hop
// anywhere else is sent without them (a body's Content-Type excepted).
// A refused redirect fails with a text the player can read.
//
// Every body kept in memory has a cap (ClientOptions::max_body_bytes); a streamed body goes to its
// receiver as it arrives and is bounded by the request's max_size and by the receiver. A cap is
// checked against the announced length before the body and against the bytes as they come. Bodies
// arrive as sent: no content or transfer coding other than chunked is undone. A transfer that keeps
// moving, however slowly, still ends at its ceiling (ClientOptions::floor_bytes_per_second).
//
// HttpMulti drives the requests of many clients from one thread, over one shared connection cache,
// with the same hop-by-hop redirect checks and limits as send().
//
// send() fails only when no complete reply arrived (the text is libcurl's own, or ours for the limits
// above); any status counts as a reply. status_text() gives "HTTP 404 Not Found" for a status.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

struct ClientOptions {
    // Zero leaves the limit off. The request time-out bounds the whole transfer.
    std::chrono::milliseconds request_timeout{0};
    std::chrono::milliseconds connect_timeout{0};
    // Abort a transfer that stays below low_speed_bytes per second for low_speed_time (0: off).
    std::uint32_t low_speed_bytes = 0;
    std::chrono::seconds low_speed_time{0};
    // Connection cache of the handle: how many idle connections it keeps, and for how long.
    std::uint32_t max_connections = 5;
    std::chrono::seconds max_idle{118};
    // A body kept in memory that grows past this fails the request (0: no limit). Each client sets
    // the cap that suits what it fetches; the default bounds the ones that do not. A streamed body
    // (send_to) is bounded by its receiver instead.
    std::uint64_t max_body_bytes = 64ull << 20;
    // The ceiling of a transfer (0: none). It may last as long as its size takes at this floor speed
    // and never less than min_transfer_time; the size is the request's expected_size, else its
    // max_size, else the cap of a body kept in memory, else kUnknownTransferSize. Nothing the server
    // sends moves it: a reply that announced 10^15 bytes would otherwise be given decades. Past the
    // ceiling the transfer fails, however steadily it still moves: the low-speed limit alone lets a
    // server crawl for ever.
    std::uint32_t floor_bytes_per_second = 0;
    std::chrono::seconds min_transfer_time{0};
};

// The size a transfer's ceiling assumes when the caller gives neither a size nor a cap.
inline constexpr std::uint64_t kUnknownTransferSize = 128ull << 20;

struct HttpRequest {
    enum class Method { Get, Head, Post };
    Method method = Method::Get;
    std::string url;
    bool user_agent = false;  // send "VelmoranLauncher/1.0"
    std::vector<std::pair<std::string, std::string>> headers;  // extra request headers
    std::optional<std::string> body;                           // POST body, sent as is
    // For requests that carry the session token or the password: no redirect off the request's own
    // scheme, host and port is followed (the others follow https redirects anywhere).
    bool same_host_redirects_only = false;
    // The body's expected length, when known: it sets the transfer's ceiling.
    std::optional<std::uint64_t> expected_size;
    // The most the body of a final 2xx reply may hold, streamed or kept (a kept one is bounded by the
    // client's max_body_bytes as well). A reply whose Content-Length is larger fails before its body is
    // read, and one that sends more is cut off at the cap; both fail as BodyTooLarge with "response
    // body larger than <cap> bytes".
    std::optional<std::uint64_t> max_size;
    // When it turns true the transfer stops (at once while data flows, within a second while it
    // waits) and the request fails.
    const std::atomic<bool>* cancel = nullptr;

    // POST with Content-Type application/json.
    static HttpRequest post_json(std::string url, std::string json_text);
};

struct HttpResponse {
    long status = 0;
    // Headers of the final reply (after redirects), names lower-cased, values as sent.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string effective_url;

    // The first header of that (case-insensitive) name.
    std::optional<std::string> header(std::string_view name) const;
};

// Why the last request of a client failed.
enum class HttpFailure {
    None,
    Transfer,          // libcurl's own failure: no connection, a time-out, a cut reply…
    BodyTooLarge,      // past max_body_bytes
    RedirectRefused,   // a redirect this request may not follow
    Receiver,          // the receiver of a streamed body refused a piece (its text is the error)
    Cancelled,         // the request's cancel flag was set
    TooSlow,           // past the transfer's ceiling
};

// Receives a streamed body piece by piece; a failure ends the transfer with its text.
using BodyReceiver = std::function<Status(std::string_view piece)>;

class HttpClient {
public:
    // Fails with libcurl's text when no handle can be made.
    static Result<HttpClient> make(const ClientOptions& options);

    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    ~HttpClient();

    Result<HttpResponse> send(const HttpRequest& request);
    // The body of a final 2xx reply goes to `receive` as it arrives and the response's body stays
    // empty; the body of any other reply is dropped (after 1 MiB the connection is closed, the reply
    // still counts).
    Result<HttpResponse> send_to(const HttpRequest& request, const BodyReceiver& receive);

    // Why the last request failed (None after a reply).
    HttpFailure last_failure() const;

    // Whether any byte of the last request went out. It stays false when the address was refused,
    // could not be resolved or connected, or the TLS handshake failed: only then can a POST be
    // repeated without the risk that the server acts on it twice.
    bool request_sent() const;

    // Connections opened by this handle so far (the keep-alive tests read it).
    long connections_opened() const;

private:
    friend class HttpMulti;
    struct Impl;
    explicit HttpClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Many requests at once from one thread: each runs on a client of its own (one request per client at
// a time), and all of them share the multi's connection cache, so connections are kept alive from
// one request to the next whichever client makes it.
//
//   HttpMulti multi = HttpMulti::make(options).value();
//   if (auto ended = multi.start(client, request, receive)) …   // refused before anything was sent
//   for (auto& [client, outcome] : multi.run(1s)) …             // the requests that ended
class HttpMulti {
public:
    // The options' max_connections sizes the connection cache.
    static Result<HttpMulti> make(const ClientOptions& options);

    HttpMulti(HttpMulti&&) noexcept;
    HttpMulti& operator=(HttpMulti&&) noexcept;
    ~HttpMulti();  // ends every request still running

    // Starts `request` on `client`; its body goes to `receive` as in send_to (with `receive` null, it
    // is kept in the response as in send). The client, the request's cancel flag and the receiver
    // must outlive the request. The outcome when it ended at once, before anything was sent.
    std::optional<Result<HttpResponse>> start(HttpClient& client, const HttpRequest& request,
                                              const BodyReceiver* receive);
    // Moves the transfers on, waiting at most `wait` for something to happen; returns the requests
    // that ended since, each with its outcome (as send would have returned it).
    std::vector<std::pair<HttpClient*, Result<HttpResponse>>> run(std::chrono::milliseconds wait);
    // Ends the client's request at once, without an outcome.
    void stop(HttpClient& client);
    // Ends a wait in run() early (or the next one, when none is under way). Safe from any thread.
    void wakeup();
    // Requests running.
    std::size_t running() const;

private:
    struct Impl;
    explicit HttpMulti(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// libcurl's process-wide set-up; HttpClient::make calls it, threads need not.
void http_global_init();

// The standard reason phrase of a status, or "<unknown status code>".
std::string_view reason_phrase(long status);
// "HTTP 404 Not Found".
std::string status_text(long status);
