// GETs of this launcher: a JSON document with mirror fallback, and one resource into memory.
//
// fetch_json builds its own client (30 s, 15 s, the given cap on the body), asks the mirror first and
// the direct address second. fetch_bytes uses the caller's client (and its cap), refuses HTML error
// pages and checks an optional expected hash (64 characters: SHA-256, any other length: SHA-1,
// compared as lower-case hex). Both send the user agent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "net/http_client.h"

// Caps of documents kept in memory: the version manifest, version documents and asset indexes may
// grow large; lists, release data and replies stay small.
inline constexpr std::uint64_t kLargeDocumentBytes = 64ull << 20;
inline constexpr std::uint64_t kSmallDocumentBytes = 4ull << 20;

inline constexpr std::string_view kHtmlPageText = "Received HTML error page instead of binary resource";

Result<Json> fetch_json(const std::string& url, std::uint64_t max_bytes = kLargeDocumentBytes);
Result<std::string> fetch_bytes(HttpClient& client, const std::string& url,
                                const std::optional<std::string>& expected_hash);

// Whether a body begins like a hosting provider's error page: exactly "<!doctype", "<!DOCTYPE" or
// "<html", no leading blanks; fewer than 5 bytes never count. The first 9 bytes decide.
bool looks_like_html(std::string_view body);
inline constexpr std::size_t kHtmlCheckBytes = 9;
