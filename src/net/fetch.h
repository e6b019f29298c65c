// GETs of this launcher: a JSON document with mirror fallback, and one resource into memory.
//
// fetch_json builds its own client (30 s, 15 s), asks the mirror first and the direct address second.
// fetch_bytes uses the caller's client, refuses HTML error pages and checks an optional expected hash
// (64 characters: SHA-256, any other length: SHA-1, compared as lower-case hex). Both send the user
// agent.
#pragma once

#include <optional>
#include <string>

#include "core/json.h"
#include "core/result.h"
#include "net/http_client.h"

Result<Json> fetch_json(const std::string& url);
Result<std::string> fetch_bytes(HttpClient& client, const std::string& url,
                                const std::optional<std::string>& expected_hash);
