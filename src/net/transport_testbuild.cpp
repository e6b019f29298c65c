// The test build's transport: the override of transport_override.h, if one is installed.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>

#include "net/transport.h"
#include "net/transport_override.h"

namespace {

std::mutex g_mutex;
std::optional<TransportOverride> g_override;

using Url = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

std::optional<std::string> host_of(const std::string& url) {
    Url u(curl_url(), &curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    char* host = nullptr;
    if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return std::nullopt;
    std::string out(host);
    curl_free(host);
    // Host names compare without letter case, as they do in DNS and in curl's connect-to list.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A loopback port bound but never listened on: connections to it are refused at once. Hosts outside
// the map (say, the target of a redirect) are sent there, so they never reach a name look-up.
int refusing_port() {
    static int port = [] {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return 9;  // discard: nothing listens there on a test machine
        return static_cast<int>(ntohs(addr.sin_port));  // fd stays open for the process
    }();
    return port;
}

// The connect-to list, kept by the handle's owner while the handle uses it.
TransportState keep_list(curl_slist* list) { return TransportState(list, &curl_slist_free_all); }

}  // namespace

void set_transport_override(TransportOverride override) {
    std::lock_guard g(g_mutex);
    g_override = std::move(override);
}

void clear_transport_override() {
    std::lock_guard g(g_mutex);
    g_override.reset();
}

Status transport_prepare(CURL* handle, const std::string& url, TransportState& state) {
    std::optional<TransportOverride> o;
    {
        std::lock_guard g(g_mutex);
        o = g_override;
    }
    if (!o) {
        // No world is listening: the test build never reaches a real host, so every address is
        // refused at once, as an unreachable server would be.
        curl_slist* list = curl_slist_append(nullptr, ("::127.0.0.1:" + std::to_string(refusing_port())).c_str());
        state = keep_list(list);
        curl_easy_setopt(handle, CURLOPT_CONNECT_TO, list);
        curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
        return {};
    }
    auto host = host_of(url);
    if (!host || !o->hosts.contains(*host))
        return fail("transport override: host not mapped: " + host.value_or(url));

    curl_slist* list = nullptr;
    for (const auto& [name, port] : o->hosts)
        list = curl_slist_append(list, (name + ":443:127.0.0.1:" + std::to_string(port)).c_str());
    list = curl_slist_append(list, ("::127.0.0.1:" + std::to_string(refusing_port())).c_str());
    state = keep_list(list);
    curl_easy_setopt(handle, CURLOPT_CONNECT_TO, list);
    curl_easy_setopt(handle, CURLOPT_CAINFO, o->ca_file.c_str());
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    return {};
}

std::chrono::milliseconds transport_timeout(std::chrono::milliseconds configured) {
    std::lock_guard g(g_mutex);
    if (!g_override) return configured;
    auto scaled = std::llround(static_cast<double>(configured.count()) * g_override->timeout_scale);
    // A TLS handshake, or a transfer whose writes wait on a busy disk, on a test machine running
    // sanitized builds and parallel compilers beside the tests needs room: no limit goes below 10 s.
    return std::chrono::milliseconds(std::max<long long>(10000, scaled));
}
