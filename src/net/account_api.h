// The account server's JSON API: the one POST that speaks to it, the request bodies, the reply as the
// launcher reads it, the reply of the sign-in commands and the login fingerprint.
//
//   Result<Json> reply = http_json(auth_url, "auth/validate", write_body(TokenBody{token}));
//   AuthReply answer = read_auth_reply(*reply);   // never fails: missing members read as empty
//
// http_json holds no lock and may run on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/record_reader.h"
#include "core/records.h"
#include "core/result.h"

inline constexpr std::string_view kAuthServerUnreachable =
    "Сервер авторизации недоступен. Проверьте интернет или антивирус.";
inline constexpr std::string_view kInvalidServerReply = "Некорректный ответ сервера.";

// The cap of a reply body: the API answers with a few short members.
inline constexpr std::uint64_t kAccountReplyBytes = 1u << 20;

// "<base without its trailing slashes>/api/<path>".
std::string account_api_url(std::string_view base, std::string_view path);

// POSTs the JSON text to the API path and parses the reply body as JSON whatever its status.
// Fails with the client's own text when no client can be made, kAuthServerUnreachable when no reply
// arrives, kInvalidServerReply when the body is not JSON or longer than kAccountReplyBytes, and the
// refusal's own text when the server redirects off its own host (the body is never sent there). A request that could not be sent at all is
// repeated once after 500 ms.
Result<Json> http_json(const std::string& base, const std::string& path, const std::string& body);

// Request bodies. Written compactly with their members in ascending byte order of the keys.
struct LoginBody {
    std::string hwid;
    std::string nick;
    std::string password;
};
struct RegisterBody {
    std::string nick;
    std::string password;
};
struct TokenBody {
    std::string token;
};
std::string write_body(const LoginBody& body);
std::string write_body(const RegisterBody& body);
std::string write_body(const TokenBody& body);

// The server's reply, read member by member: `ok` only when it is JSON true, the texts only when
// they are JSON strings (else empty), `error` only when it is a JSON string (an empty one counts).
struct AuthReply {
    bool ok = false;
    std::string token;
    std::string nick;
    std::string uuid;
    std::optional<std::string> error;
};
AuthReply read_auth_reply(const Json& reply);

// The reply of "auth_login" and "auth_register"; `auth` and `error` are left out when absent.
struct AuthResult {
    bool ok = false;
    std::optional<AuthState> auth;
    std::optional<std::string> error;
};
template <> const RecordSpec<AuthResult>& record_spec<AuthResult>();

// The login fingerprint: lower-case hex SHA-256 of "<machine id>|<processor description>".
std::string fingerprint_of(std::string_view machine_id, std::string_view processor);
std::string machine_fingerprint();
