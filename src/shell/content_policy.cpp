/*
 * Builds the page's content-security policy from a fixed list of directives and extends it with
 * script hashes for a served page. It also maps a served key's ending to a media type.
 */
#include "shell/content_policy.h"

#include <utility>

namespace {

struct Directive {
    std::string_view name;
    std::vector<std::string_view> sources;
};

std::string join(const std::vector<Directive>& directives) {
    std::string text;
    for (const auto& d : directives) {
        if (!text.empty()) text += "; ";
        text += d.name;
        // Directives are joined by "; " and sources by spaces, so the first two give "default-src
        // 'self'; img-src 'self' data: blob:".
        for (auto s : d.sources) (text += ' ') += s;
    }
    return text;
}

}  // namespace

std::string content_security_policy() {
    return join({
        {"default-src", {"'self'"}},
        {"img-src", {"'self'", "data:", "blob:"}},
        {"style-src", {"'self'", "'unsafe-inline'"}},
        {"font-src", {"'self'", "data:"}},
        {"media-src", {"'self'", "data:", "blob:"}},
    });
}

std::string page_policy(const std::vector<std::string>& script_hashes) {
    std::string text = content_security_policy();
    // With no hashes no script-src is added, so scripts fall under default-src 'self'.
    if (script_hashes.empty()) return text;
    text += "; script-src 'self'";
    for (const auto& h : script_hashes) (text += ' ') += h;
    return text;
}

std::string_view mime_type_for(std::string_view key) {
    static const std::pair<std::string_view, std::string_view> types[] = {
        {".html", "text/html; charset=utf-8"}, {".js", "text/javascript"},  {".mjs", "text/javascript"},
        {".css", "text/css"},                  {".woff2", "font/woff2"},    {".woff", "font/woff"},
        {".svg", "image/svg+xml"},             {".png", "image/png"},       {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},               {".webp", "image/webp"},     {".gif", "image/gif"},
        {".ico", "image/x-icon"},              {".json", "application/json"}, {".mp4", "video/mp4"},
        {".webm", "video/webm"},
    };
    // The first ending that matches wins, and the match is case-sensitive. "a.mjs" already matches
    // ".js", and "A.PNG" falls through to application/octet-stream.
    for (auto [ext, type] : types)
        if (key.ends_with(ext)) return type;
    return "application/octet-stream";
}
