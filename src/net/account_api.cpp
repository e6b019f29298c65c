#include "net/account_api.h"

#include <chrono>
#include <thread>

#include "core/records_json.h"
#include "net/hashing.h"
#include "net/http_client.h"
#include "platform/machine_id.h"

using namespace std::chrono_literals;

std::string account_api_url(std::string_view base, std::string_view path) {
    while (base.ends_with('/')) base.remove_suffix(1);
    std::string url(base);
    url += "/api/";
    url += path;
    return url;
}

Result<Json> http_json(const std::string& base, const std::string& path, const std::string& body) {
    auto client = HttpClient::make({.request_timeout = 15s, .connect_timeout = 10s, .max_body_bytes = kAccountReplyBytes});
    if (!client) return fail(client.error());
    // Every body of this API carries the password or the session token: it never follows a redirect
    // off the account server.
    HttpRequest request = HttpRequest::post_json(account_api_url(base, path), body);
    request.same_host_redirects_only = true;

    auto response = client->send(request);
    // Only a request that never left is repeated. Once it was sent, a time-out may hide a server
    // that already acted: a second register would answer "nick taken" for the account it just
    // made, a second launch request would issue a second grant.
    if (!response && !client->request_sent()) {
        std::this_thread::sleep_for(500ms);
        response = client->send(request);
    }
    if (!response) {
        switch (client->last_failure()) {
            // A refused redirect is told as it is; a reply past the cap is no reply of this API.
            case HttpFailure::RedirectRefused: return fail(response.error());
            case HttpFailure::BodyTooLarge: return fail(std::string(kInvalidServerReply));
            // libcurl's text is not passed on: it names the address, and the player needs the advice.
            default: return fail(std::string(kAuthServerUnreachable));
        }
    }

    // The status is not looked at: the server sends its JSON answer with 4xx statuses too.
    auto value = parse_json_limited(response->body);
    if (!value) return fail(std::string(kInvalidServerReply));
    return std::move(*value);
}

namespace {

// nlohmann::json (unlike our ordered Json) keeps object members in a std::map of std::string, whose
// comparison is byte-wise: the server's bodies come out in ascending byte order of their keys.
std::string write_sorted(const nlohmann::json& object) {
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string text_member(const Json& object, std::string_view key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string write_body(const LoginBody& body) {
    return write_sorted({{"hwid", body.hwid}, {"nick", body.nick}, {"password", body.password}});
}

std::string write_body(const RegisterBody& body) {
    return write_sorted({{"nick", body.nick}, {"password", body.password}});
}

std::string write_body(const TokenBody& body) { return write_sorted({{"token", body.token}}); }

AuthReply read_auth_reply(const Json& reply) {
    AuthReply out;
    if (!reply.is_object()) return out;
    auto ok = reply.find("ok");
    out.ok = ok != reply.end() && ok->is_boolean() && ok->get<bool>();
    out.token = text_member(reply, "token");
    out.nick = text_member(reply, "nick");
    out.uuid = text_member(reply, "uuid");
    if (auto error = reply.find("error"); error != reply.end() && error->is_string())
        out.error = error->get<std::string>();
    return out;
}

template <>
const RecordSpec<AuthResult>& record_spec<AuthResult>() {
    static const RecordSpec<AuthResult> spec{"AuthResult", {
        required("ok", &AuthResult::ok),
        optional_field("auth", &AuthResult::auth).left_out_when_absent(),
        optional_field("error", &AuthResult::error).left_out_when_absent(),
    }};
    return spec;
}

std::string fingerprint_of(std::string_view machine_id, std::string_view processor) {
    std::string text(machine_id);
    text += '|';
    text += processor;
    return sha256_hex(text);
}

std::string machine_fingerprint() { return fingerprint_of(machine_identifier(), processor_description()); }
