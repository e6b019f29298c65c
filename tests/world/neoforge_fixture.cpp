/*
 * Builds and serves the NeoForge side of the test world. InstallerScript collects files and
 * encodes them, with the exit code, standard error, output size and hold point, into the JSON text
 * that serve_installer serves as the installer jar, next to a checksum file chosen by
 * InstallerChecksum. serve_bundle zips a loader document, a readme and any given files at
 * "/modpack/neoforge-<version>.zip" on the content host, adding the client jar only for Complete.
 * serve_library serves a jar on the Maven host and returns a library entry whose sha1 and size are
 * computed from the same bytes.
 */
#include "world/neoforge_fixture.h"

#include "core/constants.h"
#include "game/neoforge_install.h"
#include "net/hashing.h"
#include "net/proxy_url.h"
#include "support/zip_writer.h"

namespace {

std::string content_host() { return split_url(std::string(velmoran::kContentHost)).first; }

std::string client_jar_path(const std::string& id) {
    // neoforge-21.1.251 -> libraries/net/neoforged/neoforge/21.1.251/neoforge-21.1.251-client.jar
    const std::string version = id.substr(id.find('-') + 1);
    return "libraries/net/neoforged/neoforge/" + version + "/" + id + "-client.jar";
}

}  // namespace

InstallerScript& InstallerScript::version(const std::string& id, const std::string& document) {
    files.emplace_back("versions/" + id + "/" + id + ".json", document);
    // Only ids starting with "neoforge-" get a client jar, so a vanilla id writes just its
    // document.
    if (id.starts_with("neoforge-")) files.emplace_back(client_jar_path(id), "client jar of " + id);
    return *this;
}

InstallerScript& InstallerScript::file(const std::string& relative, const std::string& bytes) {
    files.emplace_back(relative, bytes);
    return *this;
}

std::string InstallerScript::text() const {
    Json list = Json::array();
    // Contents are hex-encoded so that arbitrary bytes survive inside the JSON text.
    for (const auto& [relative, bytes] : files) list.push_back({relative, to_hex(bytes)});
    return dump_compact(Json{{"stdout_bytes", stdout_bytes}, {"files", list}, {"hold_at", hold_at},
                             {"stderr_hex", to_hex(stderr_bytes)}, {"exit", exit_code}});
}

NeoForgeFixture::NeoForgeFixture(World& world) : world_(world) {}

std::string NeoForgeFixture::installer_url() { return neoforge_installer_url(); }

void NeoForgeFixture::serve_bundle(BundleKind kind) {
    serve_bundle(kind, loader_document(std::string(kLoaderId), {}));
}

void NeoForgeFixture::serve_bundle(BundleKind kind, const std::string& document,
                                   const std::vector<std::pair<std::string, std::string>>& files) {
    const std::string id(kLoaderId);
    std::vector<ZipFixtureEntry> entries{
        {"versions/" + id + "/" + id + ".json", document, 8},
        {"libraries/net/neoforged/neoforge/21.1.251/bundled-readme.txt", "from the bundle", 8},
    };
    for (const auto& [path, bytes] : files) entries.push_back({path, bytes, 8});
    // WithoutClientJar leaves only the document, the readme and the given files in the archive.
    if (kind == BundleKind::Complete) entries.push_back({client_jar_path(id), "client jar from the bundle", 8});
    world_.serve_bytes(content_host(), "/modpack/neoforge-" + std::string(kLoaderVersion) + ".zip", make_zip(entries),
                       "application/zip");
}

void NeoForgeFixture::serve_installer(const std::string& jar, InstallerChecksum checksum) {
    const std::string url = installer_url();
    world_.serve_mirrored(url, jar);
    switch (checksum) {
    // Sha256 publishes ".sha256" of the jar, Sha1Only publishes only ".sha1", Wrong publishes a
    // ".sha256" of different bytes that never matches the jar, and None serves the jar alone.
    case InstallerChecksum::Sha256: world_.serve_mirrored(url + ".sha256", sha256_hex(jar)); break;
    case InstallerChecksum::Sha1Only: world_.serve_mirrored(url + ".sha1", sha1_hex(jar)); break;
    case InstallerChecksum::Wrong: world_.serve_mirrored(url + ".sha256", sha256_hex(jar + "tampered")); break;
    case InstallerChecksum::None: break;
    }
}

Json NeoForgeFixture::serve_library(const std::string& path, const std::string& bytes) {
    // The entry's "path" stays relative while its "url" adds the Maven host and "/releases/", and
    // both point at the bytes served here.
    const std::string url = "https://" + std::string(velmoran::kNeoForgeMavenHost) + "/releases/" + path;
    world_.serve_mirrored(url, bytes);
    return Json{{"name", "fixture:" + path},
                {"downloads", {{"artifact", {{"path", path}, {"url", url}, {"sha1", sha1_hex(bytes)}, {"size", bytes.size()}}}}}};
}

std::string NeoForgeFixture::loader_document(const std::string& id, const std::vector<Json>& libraries) {
    // "inheritsFrom" is always "1.21.1", whatever id is passed, which matches GameFixture's
    // default version id.
    Json document = {{"id", id},
                     {"inheritsFrom", "1.21.1"},
                     {"type", "release"},
                     {"mainClass", "cpw.mods.bootstraplauncher.BootstrapLauncher"},
                     {"libraries", Json::array()}};
    for (const auto& lib : libraries) document["libraries"].push_back(lib);
    return dump_pretty(document);
}
