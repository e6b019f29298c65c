// The page's own URI scheme: "velmoran://app/<key>" serves the embedded file under "/<key>" with its
// media type and the content-security policy. Registered as secure and CORS-enabled, so module
// scripts load; nothing else is served (no index, no fallback, no file system).
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "shell/page_assets.h"

inline constexpr std::string_view kPageScheme = "velmoran";
inline constexpr std::string_view kPageOrigin = "velmoran://app";
inline constexpr std::string_view kPageStartUri = "velmoran://app/index.html";

// True for addresses of our own page (the navigation lock and the caller check use it).
bool is_own_page_uri(std::string_view uri);

// assets must outlive the web context.
void register_page_scheme(WebKitWebContext* context, const PageAssets* assets);
