#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "core/constants.h"
#include "net/transport.h"

namespace {

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

struct BodySink {
    std::string* body;
    std::uint64_t limit;  // 0: none
    bool over = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& sink = *static_cast<BodySink*>(user);
    if (sink.limit > 0 && sink.body->size() + size * count > sink.limit) {
        sink.over = true;
        return 0;  // ends the transfer with a write error
    }
    sink.body->append(data, size * count);
    return size * count;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& headers = *static_cast<std::vector<std::pair<std::string, std::string>>*>(user);
    std::string_view line(data, size * count);
    // A status line starts the headers of the next reply in a redirect chain: keep the last only.
    if (line.starts_with("HTTP/")) {
        headers.clear();
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        headers.emplace_back(lower(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    }
    return size * count;
}

long as_ms(std::chrono::milliseconds ms) { return static_cast<long>(transport_timeout(ms).count()); }

}  // namespace

struct HttpClient::Impl {
    CurlHandle handle{nullptr, &curl_easy_cleanup};
    ClientOptions options;
    char error[CURL_ERROR_SIZE] = {};
    long connections = 0;
    bool sent = false;
};

void http_global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpRequest HttpRequest::post_json(std::string url, std::string json_text) {
    HttpRequest r;
    r.method = Method::Post;
    r.url = std::move(url);
    r.headers.emplace_back("Content-Type", "application/json");
    r.body = std::move(json_text);
    return r;
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    const std::string key = lower(name);
    for (const auto& [k, v] : headers)
        if (k == key) return v;
    return std::nullopt;
}

Result<HttpClient> HttpClient::make(const ClientOptions& options) {
    http_global_init();
    auto impl = std::make_unique<Impl>();
    impl->handle.reset(curl_easy_init());
    if (!impl->handle) return fail(curl_easy_strerror(CURLE_FAILED_INIT));
    impl->options = options;
    return HttpClient(std::move(impl));
}

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

bool HttpClient::request_sent() const { return impl_->sent; }

long HttpClient::connections_opened() const {
    return impl_->connections;
}

Result<HttpResponse> HttpClient::send(const HttpRequest& request) {
    CURL* h = impl_->handle.get();
    const ClientOptions& o = impl_->options;
    // Reset drops the previous request's options but keeps the connection cache.
    curl_easy_reset(h);

    HttpResponse response;
    impl_->error[0] = '\0';
    impl_->sent = false;
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, impl_->error);
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // A redirect must never drop the connection to plain http.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_MAXCONNECTS, static_cast<long>(o.max_connections));
    curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, static_cast<long>(o.max_idle.count()));
    if (o.request_timeout.count() > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, as_ms(o.request_timeout));
    if (o.connect_timeout.count() > 0)
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, as_ms(o.connect_timeout));
    if (o.low_speed_bytes > 0 && o.low_speed_time.count() > 0) {
        auto seconds = std::max(1L, as_ms(o.low_speed_time) / 1000);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(o.low_speed_bytes));
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, seconds);
    }
    if (request.user_agent) curl_easy_setopt(h, CURLOPT_USERAGENT, std::string(velmoran::kUserAgent).c_str());

    HeaderList list(nullptr, &curl_slist_free_all);
    auto add_header = [&](const std::string& line) { list.reset(curl_slist_append(list.release(), line.c_str())); };
    for (const auto& [name, value] : request.headers) add_header(name + ": " + value);
    switch (request.method) {
        case HttpRequest::Method::Get: curl_easy_setopt(h, CURLOPT_HTTPGET, 1L); break;
        case HttpRequest::Method::Head: curl_easy_setopt(h, CURLOPT_NOBODY, 1L); break;
        case HttpRequest::Method::Post: {
            const std::string& body = request.body ? *request.body : std::string();
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str());
            // No "Expect: 100-continue" round trip for bodies over 1 KiB.
            add_header("Expect:");
            break;
        }
    }
    if (list) curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());

    BodySink sink{&response.body, o.max_body_bytes};
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &response.headers);

    if (auto prepared = transport_prepare(h, request.url); !prepared) return fail(prepared.error());

    CURLcode code = curl_easy_perform(h);
    long opened = 0;
    curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &opened);
    impl_->connections += opened;
    // libcurl counts the request bytes it wrote; nothing is counted before the connection (and its
    // handshake) stood.
    long request_bytes = 0;
    curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &request_bytes);
    impl_->sent = request_bytes > 0;
    if (sink.over) return fail("response body larger than " + std::to_string(o.max_body_bytes) + " bytes");
    if (code != CURLE_OK) return fail(impl_->error[0] ? std::string(impl_->error) : curl_easy_strerror(code));
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    char* effective = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
    if (effective) response.effective_url = effective;
    return response;
}
