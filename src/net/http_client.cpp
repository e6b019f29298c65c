#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <new>
#include <stdexcept>

#include "core/constants.h"
#include "net/transport.h"

namespace {

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;
using Url = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;
using Clock = std::chrono::steady_clock;

constexpr int kMaxRedirects = 10;
// A dropped body (an error page while streaming, a redirect's page) is read this far, so that the
// connection stays usable; past it the connection is closed.
constexpr std::uint64_t kDiscardLimit = 1u << 20;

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

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Scheme, host and port of an address, as libcurl reads it ("" when it does not parse).
struct Origin {
    std::string scheme, host, port;
    bool operator==(const Origin&) const = default;
};

Origin origin_of(const std::string& url) {
    Url u(curl_url(), &curl_url_cleanup);
    Origin out;
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return out;
    auto part = [&](CURLUPart which, unsigned flags) {
        char* value = nullptr;
        std::string text;
        if (curl_url_get(u.get(), which, &value, flags) == CURLUE_OK && value) text = value;
        curl_free(value);
        return text;
    };
    out.scheme = lower(part(CURLUPART_SCHEME, 0));
    out.host = lower(part(CURLUPART_HOST, 0));
    out.port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    return out;
}

// What one request shares with libcurl's callbacks, over all its hops.
struct Transfer {
    CURL* handle = nullptr;
    const HttpRequest* request = nullptr;
    const BodyReceiver* receive = nullptr;  // null: the body is kept in memory
    std::uint64_t limit = 0;                // of a body kept in memory; 0: none
    std::uint64_t stream_cap = 0;           // of a streamed body; 0: none

    // The transfer's ceiling.
    bool ceiling = false;
    Clock::time_point start;
    Clock::time_point deadline;
    std::uint32_t floor_speed = 0;
    std::chrono::seconds min_time{0};

    // Per hop.
    enum class Mode { Undecided, Keep, Stream, Drop } mode = Mode::Undecided;
    std::string* body = nullptr;
    std::vector<std::pair<std::string, std::string>>* headers = nullptr;
    std::uint64_t dropped = 0;
    std::uint64_t streamed = 0;
    bool drop_cut = false;  // stopped reading a dropped body on purpose: the reply still counts

    // Why the transfer was stopped from here.
    HttpFailure stopped = HttpFailure::None;
    std::string stop_text;

    void stop(HttpFailure why, std::string text) {
        stopped = why;
        stop_text = std::move(text);
    }
    bool cancelled() const { return request->cancel && request->cancel->load(std::memory_order_relaxed); }
    // The cap of this hop's body, were it the final reply's (0: none).
    std::uint64_t cap() const { return receive ? stream_cap : limit; }
    void too_large() { stop(HttpFailure::BodyTooLarge, "response body larger than " + std::to_string(cap()) + " bytes"); }

    void set_deadline(std::uint64_t size) {
        const std::uint64_t seconds = std::max<std::uint64_t>(static_cast<std::uint64_t>(min_time.count()),
                                                              size / std::max<std::uint32_t>(1, floor_speed));
        deadline = start + transport_timeout(std::chrono::seconds(std::min<std::uint64_t>(seconds, 1ull << 31)));
    }
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (t.cancelled()) {
        t.stop(HttpFailure::Cancelled, "cancelled");
        return 0;
    }
    if (t.mode == Transfer::Mode::Undecided) {
        long status = 0;
        char* location = nullptr;
        curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(t.handle, CURLINFO_REDIRECT_URL, &location);
        if (is_redirect(status) && location)
            t.mode = Transfer::Mode::Drop;  // the page of a redirect that is followed
        else if (!t.receive)
            t.mode = Transfer::Mode::Keep;
        else
            t.mode = status >= 200 && status <= 299 ? Transfer::Mode::Stream : Transfer::Mode::Drop;
    }
    try {
        switch (t.mode) {
            case Transfer::Mode::Drop:
                t.dropped += n;
                if (t.dropped > kDiscardLimit) {
                    t.drop_cut = true;
                    return 0;
                }
                return n;
            case Transfer::Mode::Keep:
                if (t.limit > 0 && t.body->size() + n > t.limit) {
                    t.too_large();
                    return 0;
                }
                t.body->append(data, n);
                return n;
            case Transfer::Mode::Stream:
                if (t.stream_cap > 0 && n > t.stream_cap - t.streamed) {
                    t.too_large();
                    return 0;
                }
                t.streamed += n;
                if (auto taken = (*t.receive)(std::string_view(data, n)); !taken) {
                    t.stop(HttpFailure::Receiver, std::move(taken.error()));
                    return 0;
                }
                return n;
            case Transfer::Mode::Undecided: break;
        }
    } catch (const std::bad_alloc&) {
        t.stop(HttpFailure::Transfer, "out of memory");
    } catch (const std::exception& e) {
        t.stop(HttpFailure::Transfer, e.what());
    }
    return 0;  // an exception must not cross libcurl: the transfer ends with a write error
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    try {
        // A status line starts the headers of a new reply (after a 100 Continue): keep the last only.
        if (line.starts_with("HTTP/")) {
            t.headers->clear();
        } else if (line == "\r\n" || line == "\n") {
            // The headers are complete: a body announced past its cap is refused before it is read.
            long status = 0;
            curl_off_t announced = -1;
            curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &status);
            curl_easy_getinfo(t.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
            const bool body_follows = status >= 200 && status <= 299 && t.request->method != HttpRequest::Method::Head;
            if (body_follows && announced >= 0 && t.cap() > 0 && static_cast<std::uint64_t>(announced) > t.cap()) {
                t.too_large();
                return 0;
            }
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            // Headers are small and few; a server that sends them without end is cut off here.
            if (t.headers->size() >= 1000) return 0;
            t.headers->emplace_back(lower(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
        }
    } catch (const std::exception&) {
        t.stop(HttpFailure::Transfer, "out of memory");
        return 0;
    }
    return size * count;
}

// Called by libcurl at least once a second, and whenever data moves.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    if (t.cancelled()) {
        t.stop(HttpFailure::Cancelled, "cancelled");
        return 1;
    }
    if (!t.ceiling) return 0;
    if (Clock::now() > t.deadline) {
        const auto limit = std::chrono::duration_cast<std::chrono::seconds>(t.deadline - t.start).count();
        t.stop(HttpFailure::TooSlow, "transfer too slow: not finished within " + std::to_string(limit) + " s");
        return 1;
    }
    return 0;
}

long as_ms(std::chrono::milliseconds ms) { return static_cast<long>(transport_timeout(ms).count()); }

// The texts reach the player as they stand (the page shows them in Russian).
std::string refused_redirect_text(const Origin& target, const std::string& location) {
    if (target.scheme != "https")
        return "Сервер перенаправил запрос на незащищённый адрес (" + location +
               "). Переход отклонён: файлы и данные передаются только по защищённому соединению (HTTPS).";
    return "Сервер перенаправил запрос с данными входа на другой сервер (" + target.host +
           "). Переход отклонён, чтобы не передать их чужому серверу.";
}

}  // namespace

struct HttpClient::Impl {
    CurlHandle handle{nullptr, &curl_easy_cleanup};
    ClientOptions options;
    char error[CURL_ERROR_SIZE] = {};
    long connections = 0;
    bool sent = false;
    HttpFailure failure = HttpFailure::None;

    // The request under way, over its hops.
    HttpRequest request;
    HttpRequest hop;
    Origin own;
    HttpResponse response;
    Transfer t;
    HeaderList list{nullptr, &curl_slist_free_all};
    TransportState transport;
    int redirects = 0;

    using Step = std::optional<Result<HttpResponse>>;
    // Sets up the request's first hop on the handle: nullopt when it is ready to perform, else the
    // request's outcome (refused before anything was sent).
    Step begin(const HttpRequest& request, const BodyReceiver* receive);
    // Takes the outcome of a hop's transfer: nullopt when the next hop is set up and ready to
    // perform, else the request's outcome.
    Step hop_done(CURLcode code);
    Step prepare_hop();
    Result<HttpResponse> run(const HttpRequest& request, const BodyReceiver* receive);
    Result<HttpResponse> failed(HttpFailure why, std::string text) {
        failure = why;
        return fail(std::move(text));
    }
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

HttpFailure HttpClient::last_failure() const { return impl_->failure; }

Result<HttpResponse> HttpClient::send(const HttpRequest& request) { return impl_->run(request, nullptr); }

Result<HttpResponse> HttpClient::send_to(const HttpRequest& request, const BodyReceiver& receive) {
    return impl_->run(request, &receive);
}

Result<HttpResponse> HttpClient::Impl::run(const HttpRequest& request, const BodyReceiver* receive) {
    Step outcome = begin(request, receive);
    while (!outcome) outcome = hop_done(curl_easy_perform(handle.get()));
    return std::move(*outcome);
}

HttpClient::Impl::Step HttpClient::Impl::begin(const HttpRequest& first, const BodyReceiver* receive) {
    const ClientOptions& o = options;
    sent = false;
    failure = HttpFailure::None;
    request = first;
    hop = first;
    own = origin_of(request.url);
    redirects = 0;

    t = Transfer{};
    t.handle = handle.get();
    t.request = &request;
    t.receive = receive;
    const auto smaller = [](std::uint64_t a, std::uint64_t b) { return a == 0 ? b : b == 0 ? a : std::min(a, b); };
    t.stream_cap = request.max_size.value_or(0);
    t.limit = smaller(o.max_body_bytes, t.stream_cap);
    t.start = Clock::now();
    t.ceiling = o.floor_bytes_per_second > 0;
    t.floor_speed = o.floor_bytes_per_second;
    t.min_time = o.min_transfer_time;
    // Only what the caller knows sets the ceiling; no body can be larger than its cap.
    if (t.ceiling) {
        const std::uint64_t cap = t.cap();
        const std::uint64_t size = request.expected_size ? (cap > 0 ? std::min(*request.expected_size, cap) : *request.expected_size)
                                                         : cap > 0 ? cap : kUnknownTransferSize;
        t.set_deadline(size);
    }
    return prepare_hop();
}

HttpClient::Impl::Step HttpClient::Impl::prepare_hop() {
    CURL* h = handle.get();
    const ClientOptions& o = options;
    // Reset drops the previous request's options but keeps the connection cache.
    curl_easy_reset(h);
    response = HttpResponse{};
    t.mode = Transfer::Mode::Undecided;
    t.body = &response.body;
    t.headers = &response.headers;
    t.dropped = 0;
    t.streamed = 0;
    t.drop_cut = false;
    error[0] = '\0';
    curl_easy_setopt(h, CURLOPT_PRIVATE, this);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_URL, hop.url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https,http");
    // Redirects are followed by hop_done, one checked hop at a time.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Bodies are kept, hashed and capped as sent. libcurl would otherwise undo a "Transfer-Encoding:
    // gzip" it never asked for, and a small reply could grow without bound on our side of the cap.
    // Chunked framing is still taken off (that is CURLOPT_HTTP_TRANSFER_DECODING).
    curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(h, CURLOPT_MAXCONNECTS, static_cast<long>(o.max_connections));
    curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, static_cast<long>(o.max_idle.count()));
    if (o.request_timeout.count() > 0) {
        // One time-out for the whole request, over all its hops.
        const auto left = as_ms(o.request_timeout) -
                          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t.start).count();
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(left)));
    }
    if (o.connect_timeout.count() > 0) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, as_ms(o.connect_timeout));
    if (o.low_speed_bytes > 0 && o.low_speed_time.count() > 0) {
        auto seconds = std::max(1L, as_ms(o.low_speed_time) / 1000);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(o.low_speed_bytes));
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, seconds);
    }
    if (hop.user_agent) curl_easy_setopt(h, CURLOPT_USERAGENT, std::string(velmoran::kUserAgent).c_str());

    list.reset();
    auto add_header = [&](const std::string& line) { list.reset(curl_slist_append(list.release(), line.c_str())); };
    for (const auto& [name, value] : hop.headers) add_header(name + ": " + value);
    switch (hop.method) {
        case HttpRequest::Method::Get: curl_easy_setopt(h, CURLOPT_HTTPGET, 1L); break;
        case HttpRequest::Method::Head: curl_easy_setopt(h, CURLOPT_NOBODY, 1L); break;
        case HttpRequest::Method::Post: {
            const std::string& body = hop.body ? *hop.body : std::string();
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str());
            // No "Expect: 100-continue" round trip for bodies over 1 KiB.
            add_header("Expect:");
            break;
        }
    }
    if (list) curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());

    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    if (auto prepared = transport_prepare(h, hop.url, transport); !prepared) return failed(HttpFailure::Transfer, prepared.error());
    return std::nullopt;
}

HttpClient::Impl::Step HttpClient::Impl::hop_done(CURLcode code) {
    CURL* h = handle.get();
    long opened = 0;
    curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &opened);
    connections += opened;
    // libcurl counts the request bytes it wrote; nothing is counted before the connection (and its
    // handshake) stood.
    long request_bytes = 0;
    curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &request_bytes);
    sent = sent || request_bytes > 0;
    if (t.stopped != HttpFailure::None) return failed(t.stopped, t.stop_text);
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && t.drop_cut))
        return failed(HttpFailure::Transfer, error[0] ? std::string(error) : curl_easy_strerror(code));
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    char* effective = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
    if (effective) response.effective_url = effective;

    char* location = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
    if (!is_redirect(response.status) || !location) return std::move(response);

    const std::string next(location);
    const Origin target = origin_of(next);
    if (target.scheme != "https" || (request.same_host_redirects_only && target != own))
        return failed(HttpFailure::RedirectRefused, refused_redirect_text(target, next));
    if (++redirects > kMaxRedirects)
        return failed(HttpFailure::RedirectRefused,
                      "Слишком много переадресаций (больше " + std::to_string(kMaxRedirects) + "): сервер настроен неверно.");
    // As browsers do: 303 asks for a GET, and so do 301 and 302 after a POST; 307 and 308 repeat the
    // request as it was.
    const bool to_get = response.status == 303 ||
                        ((response.status == 301 || response.status == 302) && hop.method == HttpRequest::Method::Post);
    if (to_get && hop.method != HttpRequest::Method::Head) {
        hop.method = HttpRequest::Method::Get;
        hop.body.reset();
        std::erase_if(hop.headers, [](const auto& header) { return lower(header.first) == "content-type"; });
    }
    // The request's own headers (credentials above all) were meant for the server it was sent to: a
    // hop to another scheme, host or port goes without them, and they do not come back on a later
    // hop. A body that goes along keeps its type.
    if (target != origin_of(hop.url))
        std::erase_if(hop.headers, [&](const auto& header) { return !(hop.body && lower(header.first) == "content-type"); });
    hop.url = next;
    return prepare_hop();
}

struct HttpMulti::Impl {
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> handle{nullptr, &curl_multi_cleanup};
    std::vector<HttpClient*> clients;  // the requests running

    void add(HttpClient& client) {
        if (const CURLMcode added = curl_multi_add_handle(handle.get(), client.impl_->handle.get()); added != CURLM_OK)
            throw std::runtime_error(curl_multi_strerror(added));
        clients.push_back(&client);
    }
    void remove(HttpClient& client) {
        curl_multi_remove_handle(handle.get(), client.impl_->handle.get());
        std::erase(clients, &client);
    }
    // Reads what libcurl has to say about ended hops; the requests that ended go to `ended`.
    void collect(std::vector<std::pair<HttpClient*, Result<HttpResponse>>>& ended) {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(handle.get(), &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            const CURLcode code = message->data.result;
            CURL* easy = message->easy_handle;
            auto found = std::ranges::find_if(clients, [&](HttpClient* c) { return c->impl_->handle.get() == easy; });
            if (found == clients.end()) continue;
            HttpClient& client = **found;
            remove(client);
            if (auto outcome = client.impl_->hop_done(code))
                ended.emplace_back(&client, std::move(*outcome));
            else
                add(client);  // the next hop
        }
    }
};

Result<HttpMulti> HttpMulti::make(const ClientOptions& options) {
    http_global_init();
    auto impl = std::make_unique<Impl>();
    impl->handle.reset(curl_multi_init());
    if (!impl->handle) return fail(curl_easy_strerror(CURLE_FAILED_INIT));
    curl_multi_setopt(impl->handle.get(), CURLMOPT_MAXCONNECTS, static_cast<long>(options.max_connections));
    return HttpMulti(std::move(impl));
}

HttpMulti::HttpMulti(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpMulti::HttpMulti(HttpMulti&&) noexcept = default;
HttpMulti& HttpMulti::operator=(HttpMulti&&) noexcept = default;
HttpMulti::~HttpMulti() {
    if (!impl_) return;
    while (!impl_->clients.empty()) impl_->remove(*impl_->clients.back());
}

std::optional<Result<HttpResponse>> HttpMulti::start(HttpClient& client, const HttpRequest& request,
                                                     const BodyReceiver* receive) {
    if (auto outcome = client.impl_->begin(request, receive)) return outcome;
    impl_->add(client);
    return std::nullopt;
}

std::vector<std::pair<HttpClient*, Result<HttpResponse>>> HttpMulti::run(std::chrono::milliseconds wait) {
    std::vector<std::pair<HttpClient*, Result<HttpResponse>>> ended;
    CURLM* m = impl_->handle.get();
    int running = 0;
    curl_multi_perform(m, &running);
    impl_->collect(ended);
    if (!ended.empty()) return ended;
    curl_multi_poll(m, nullptr, 0, static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count())), nullptr);
    curl_multi_perform(m, &running);
    impl_->collect(ended);
    return ended;
}

void HttpMulti::stop(HttpClient& client) { impl_->remove(client); }

void HttpMulti::wakeup() { curl_multi_wakeup(impl_->handle.get()); }

std::size_t HttpMulti::running() const { return impl_->clients.size(); }
