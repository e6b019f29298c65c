/*
 * Serves the page's embedded files to WebKit under the custom scheme. register_page_scheme
 * connects on_request to the context and passes the PageAssets pointer as its data. Each request
 * drops the fragment, checks that the address lies under the page origin and looks up the rest as
 * an asset key. It then answers through finish, which builds the response with the
 * content-security policy and nosniff headers. Every answer, a 404 included, carries the policy
 * built from that key's hashes.
 */
#include "shell/page_scheme.h"

#include <libsoup/soup.h>

#include <string>

#include "shell/content_policy.h"
#include "shell/gobject_ptr.h"

bool is_own_page_uri(std::string_view uri) {
    return uri.starts_with(kPageOrigin) && uri.size() > kPageOrigin.size() && uri[kPageOrigin.size()] == '/';
}

namespace {

void finish(WebKitURISchemeRequest* request, int status, const char* reason, std::string body,
            std::string_view content_type, const std::string& policy) {
    // The body is moved to the heap so GBytes can point at its buffer without copying. The free
    // function deletes the string once the last holder of the bytes releases them.
    auto* text = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(text->data(), text->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, text);
    // The size is read before the unref; the memory stream keeps its own reference to the bytes.
    gsize size = g_bytes_get_size(bytes);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);

    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), status, reason);
    // The view is copied into a std::string because a string_view need not end in a null
    // character.
    webkit_uri_scheme_response_set_content_type(response.get(), std::string(content_type).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", std::string(content_type).c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto* assets = static_cast<const PageAssets*>(data);
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    // The fragment stays in the page (the window loads the page again with one after its web process
    // ended); the file is named by what comes before it.
    uri = uri.substr(0, uri.find('#'));
    // Exactly our origin followed by the key; a query never names another file.
    std::optional<std::string> body;
    // key stays empty for a foreign address, so policy_hashes then returns the global hashes
    // alone.
    std::string key;
    if (is_own_page_uri(uri)) {
        key = uri.substr(kPageOrigin.size());
        // A "?" left in the key marks a query, and such a request gets 404 rather than the file
        // named before the "?".
        if (key.find_first_of("?#") == std::string::npos) body = assets->get(key);
    }
    const std::string policy = page_policy(assets->policy_hashes(key));
    if (!body) {
        finish(request, 404, "Not Found", {}, "text/plain", policy);
        return;
    }
    finish(request, 200, "OK", std::move(*body), mime_type_for(key), policy);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, const PageAssets* assets) {
    const std::string scheme(kPageScheme);
    // The const_cast only satisfies the gpointer parameter, since on_request reads the assets
    // through a const pointer. No destroy notify is given, so the caller keeps ownership.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request, const_cast<PageAssets*>(assets),
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}
