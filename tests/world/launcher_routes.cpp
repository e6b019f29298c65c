/*
 * Publishes the launcher's update on the content host: one route answers the version path with
 * fixed text, and a release builds that text from its own fields, with a sha256 computed from the
 * release bytes, then serves those bytes at the host and path split from the release URL.
 */
#include "world/launcher_routes.h"

#include "core/constants.h"
#include "core/json.h"
#include "net/hashing.h"

void publish_launcher_version(World& world, std::string document_text) {
    const std::string host = split_url(std::string(velmoran::kContentHost)).first;
    world.route(host, "GET", kLauncherVersionPath, [text = std::move(document_text)](const WorldRequest&) {
        return WorldReply::json(200, text);
    });
}

void publish_launcher_release(World& world, const LauncherRelease& release) {
    Json document = {{"version", release.version},
                     {"url", release.url},
                     {"notes", release.notes},
                     {"sha256", sha256_hex(release.bytes)}};
    // The document and the executable come from the same release, so the announced sha256 matches
    // the bytes served next.
    publish_launcher_version(world, dump_compact(document));
    const auto [host, path] = split_url(release.url);
    world.serve_bytes(host, path, release.bytes);
}
