/*
 * Opens web and contact addresses and local folders through GIO's default-handler lookup and turns
 * any failure into a Status with GIO's message or a fixed fallback.
 */
#include "shell/opener.h"

#include <gio/gio.h>

#include "shell/gobject_ptr.h"
#include "shell/open_rule.h"

namespace {

Status launch_uri(const char* uri) {
    GError* raw = nullptr;
    if (g_app_info_launch_default_for_uri(uri, nullptr, &raw)) return {};
    GErrorPtr error(raw);
    return fail(error ? error->message : "no default handler");
}

}  // namespace

Status open_with_default_handler(const std::string& url) {
    if (!opener_allows(url)) return fail("refused to open " + url + ": not an address the opener accepts");
    return launch_uri(url.c_str());
}

Status open_folder_with_default_handler(const std::filesystem::path& path) {
    std::error_code ec;
    // The error_code form keeps a missing or unreadable path from throwing; any such error counts
    // as not a folder.
    if (!std::filesystem::is_directory(path, ec)) return fail("not a folder: " + path.string());
    GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    GCharPtr uri(g_file_get_uri(file.get()));
    return launch_uri(uri.get());
}
