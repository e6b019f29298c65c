// HttpClient: the one way this launcher talks HTTP.
//
//   HttpClient client = HttpClient::make({.request_timeout = 30s, .connect_timeout = 15s}).value();
//   Result<HttpResponse> r = client.send({.url = "https://…", .user_agent = true});
//   Result<HttpResponse> r = client.send(HttpRequest::post_json(url, body_text));
//
// A client is one libcurl easy handle: use it from one thread at a time; it keeps its connections
// alive between requests, so a worker that fetches many files reuses them. Every request is HTTP/1.1
// with certificate checks on, follows at most 10 redirects and only to https, takes proxies from the
// usual environment variables and never asks for a compressed body (bodies are hashed as sent). The
// user agent "VelmoranLauncher/1.0" is sent only when the request asks for it.
//
// send() fails only when no complete reply arrived (the text is libcurl's own); any status counts
// as a reply. status_text() gives "HTTP 404 Not Found" for a status, for callers that need one.
#pragma once

#include <chrono>
#include <cstdint>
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
    // A body longer than this fails the request (0: no limit); for bodies kept in memory.
    std::uint64_t max_body_bytes = 0;
};

struct HttpRequest {
    enum class Method { Get, Head, Post };
    Method method = Method::Get;
    std::string url;
    bool user_agent = false;  // send "VelmoranLauncher/1.0"
    std::vector<std::pair<std::string, std::string>> headers;  // extra request headers
    std::optional<std::string> body;                           // POST body, sent as is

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

class HttpClient {
public:
    // Fails with libcurl's text when no handle can be made.
    static Result<HttpClient> make(const ClientOptions& options);

    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    ~HttpClient();

    Result<HttpResponse> send(const HttpRequest& request);

    // Whether any byte of the last request went out. It stays false when the address was refused,
    // could not be resolved or connected, or the TLS handshake failed: only then can a POST be
    // repeated without the risk that the server acts on it twice.
    bool request_sent() const;

    // Connections opened by this handle so far (the keep-alive tests read it).
    long connections_opened() const;

private:
    struct Impl;
    explicit HttpClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// libcurl's process-wide set-up; HttpClient::make calls it, threads need not.
void http_global_init();

// The standard reason phrase of a status, or "<unknown status code>".
std::string_view reason_phrase(long status);
// "HTTP 404 Not Found".
std::string status_text(long status);
