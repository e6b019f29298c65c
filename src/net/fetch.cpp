#include "net/fetch.h"

#include "net/hashing.h"
#include "net/proxy_url.h"

using namespace std::chrono_literals;

namespace {

Result<Json> parse_json(const std::string& body) { return parse_json_limited(body); }

bool is_success(long status) { return status >= 200 && status <= 299; }

}  // namespace

// Only these exact openings count: a body of an archive or jar never starts like this, while a
// hosting provider's error page always does.
bool looks_like_html(std::string_view body) {
    if (body.size() < 5) return false;
    return body.starts_with("<!doctype") || body.starts_with("<!DOCTYPE") || body.starts_with("<html");
}

Result<Json> fetch_json(const std::string& url, std::uint64_t max_bytes) {
    const std::string mirror = proxy_url(url);
    auto client = HttpClient::make({.request_timeout = 30s, .connect_timeout = 15s, .max_body_bytes = max_bytes});
    if (!client) return fail(client.error());

    auto first = client->send({.url = mirror, .user_agent = true});
    if (first && is_success(first->status)) return parse_json(first->body);
    if (mirror == url) return fail("HTTP request failed for " + url);

    // The mirror did not have it: the direct reply is the answer, whatever its status, as long as
    // its body is JSON.
    auto second = client->send({.url = url, .user_agent = true});
    if (!second) return fail("HTTP error: " + second.error());
    return parse_json(second->body);
}

Result<std::string> fetch_bytes(HttpClient& client, const std::string& url,
                                const std::optional<std::string>& expected_hash) {
    auto reply = client.send({.url = url, .user_agent = true});
    if (!reply) return fail(reply.error());
    if (!is_success(reply->status)) return fail(status_text(reply->status));
    if (looks_like_html(reply->body)) return fail(std::string(kHtmlPageText));
    if (expected_hash) {
        std::string got = expected_hash->size() == 64 ? sha256_hex(reply->body) : sha1_hex(reply->body);
        if (got != *expected_hash) return fail("checksum mismatch: expected " + *expected_hash + ", got " + got);
    }
    return std::move(reply->body);
}
