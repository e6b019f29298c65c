/*
 * Builds a fake game distribution inside a World: libraries, natives, a client jar, assets, a Java
 * runtime archive and an Adoptium release list, each held as a GameFile with its URL, bytes and
 * SHA-1. The constructor fills these fields and calls publish. publish derives the asset index,
 * version JSON, version manifest, runtime tar.gz and release list from the current fields, then
 * serves every file through serve. A test may change fields and call publish again. serve routes
 * each address only once and replaces the bytes behind it on later calls. make_tar_gz and make_zip
 * pack entries with libarchive.
 */
#include "world/game_fixture.h"

#include <archive.h>
#include <archive_entry.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "core/constants.h"
#include "game/java_runtime.h"
#include "net/hashing.h"
#include "net/proxy_url.h"
#include "core/profile.h"

namespace {

std::string https(std::string_view host, const std::string& path) { return "https://" + std::string(host) + path; }

// The SHA-1 is computed before bytes is moved into the GameFile.
GameFile file_at(std::string url, std::string bytes) {
    std::string sha1 = sha1_hex(bytes);
    return GameFile{std::move(url), std::move(bytes), std::move(sha1)};
}

// Payload bytes that differ per name, so every file has its own hash.
std::string content(const std::string& name, std::size_t size) {
    // For example, content("ab", 10) appends "ab:0;" and then "ab:5;", which gives exactly
    // "ab:0;ab:5;". Different names give different bytes.
    std::string out;
    while (out.size() < size) out += name + ":" + std::to_string(out.size()) + ";";
    out.resize(size);
    return out;
}

struct WriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};

std::string pack(const std::vector<PackEntry>& entries, bool zip) {
    // WriteFree releases the archive even when a step below throws.
    std::unique_ptr<archive, WriteFree> a(archive_write_new());
    if (zip) {
        archive_write_set_format_zip(a.get());
    } else {
        archive_write_set_format_pax_restricted(a.get());
        // The tar branch is pax-restricted tar under a gzip filter; the zip branch adds no filter.
        archive_write_add_filter_gzip(a.get());
    }
    std::string out;
    auto opened = archive_write_open(
        a.get(), &out, nullptr,
        [](archive*, void* data, const void* buffer, size_t length) -> la_ssize_t {
            static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
            return static_cast<la_ssize_t>(length);
        },
        nullptr);
    if (opened != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a.get()));
    for (const auto& e : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
        archive_entry_set_pathname(entry.get(), e.name.c_str());
        // A trailing slash marks a folder, which gets type dir, mode 0755, size 0 and no data
        // whatever its mode or symlink say.
        const bool folder = e.name.ends_with('/');
        // A non-empty symlink makes a link entry; anything else is a regular file.
        archive_entry_set_filetype(entry.get(), folder ? AE_IFDIR : !e.symlink.empty() ? AE_IFLNK : AE_IFREG);
        archive_entry_set_perm(entry.get(), folder ? 0755 : e.mode);
        archive_entry_set_size(entry.get(), folder ? 0 : static_cast<la_int64_t>(e.data.size()));
        if (!e.symlink.empty()) archive_entry_set_symlink(entry.get(), e.symlink.c_str());
        if (!e.hardlink.empty()) archive_entry_set_hardlink(entry.get(), e.hardlink.c_str());
        // Every entry gets the same fixed modification time.
        archive_entry_set_mtime(entry.get(), 1700000000, 0);
        if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a.get()));
        // Empty files get a header only, with no data call.
        if (!folder && !e.data.empty() &&
            archive_write_data(a.get(), e.data.data(), e.data.size()) != static_cast<la_ssize_t>(e.data.size()))
            throw std::runtime_error(archive_error_string(a.get()));
    }
    // Closing flushes the remaining output; a failure here throws like the other steps.
    if (archive_write_close(a.get()) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a.get()));
    return out;
}

std::string read_program(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("game fixture: the fake Java program is missing: " + path.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

Json artifact_json(const std::string& path, const GameFile& file) {
    return Json{{"path", path}, {"sha1", file.sha1}, {"size", file.bytes.size()}, {"url", file.url}};
}

// Library base URL with a trailing slash; library paths are appended to it directly.
const std::string kLibs = https(velmoran::kLibrariesHost, "/");

}  // namespace

std::string make_tar_gz(const std::vector<PackEntry>& entries) { return pack(entries, false); }
std::string make_zip(const std::vector<PackEntry>& entries) { return pack(entries, true); }

// The path comes from the VELMORAN_FAKE_JAVA macro.
std::filesystem::path fake_java_program() { return VELMORAN_FAKE_JAVA; }

std::string GameFixture::Asset::hash() const { return sha1_hex(bytes); }

// Routes are made once per address and answer from this table, so a later publish() or serve()
// replaces the bytes behind an address.
struct GameFixture::Served {
    std::mutex mutex;
    // Keyed by (host, path), so the mirror address and the direct address are separate entries.
    std::map<std::pair<std::string, std::string>, std::string> bytes;  // (host, path) -> body
};

GameFixture::GameFixture(World& world, std::string id)
    : pack(world), neoforge(world), version_id(std::move(id)), world_(world), served_(std::make_shared<Served>()) {
    neoforge.serve_bundle(BundleKind::Complete);
    // Each library's bytes are 700 bytes derived from its path, served at kLibs + path.
    const auto lib = [](std::string name, std::string path, Json rules) {
        return Library{std::move(name), path, file_at(kLibs + path, content(path, 700)), std::move(rules)};
    };
    // The rules cover these cases: none; Linux only; Windows only; the demo feature; and allowed
    // except on Windows. linux_libraries and refused_urls sort these libraries by the substrings
    // "windows" and "demo" in their names.
    libraries = {
        lib("com.velmoran.test:alpha:1.0", "com/velmoran/test/alpha/1.0/alpha-1.0.jar", nullptr),
        lib("org.lwjgl:lwjgl:3.3.3:natives-linux", "org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-linux.jar",
            Json::parse(R"([{"action":"allow","os":{"name":"linux"}}])")),
        lib("org.lwjgl:lwjgl:3.3.3:natives-windows", "org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-windows.jar",
            Json::parse(R"([{"action":"allow","os":{"name":"windows"}}])")),
        lib("com.velmoran.test:demo:1.0", "com/velmoran/test/demo/1.0/demo-1.0.jar",
            Json::parse(R"([{"action":"allow","features":{"is_demo_user":true}}])")),
        lib("com.velmoran.test:beta:2.0", "com/velmoran/test/beta/2.0/beta-2.0.jar",
            Json::parse(R"([{"action":"allow"},{"action":"disallow","os":{"name":"windows"}}])")),
    };

    natives.name = "com.velmoran.test:platform:1.0";
    natives.path = "com/velmoran/test/platform/1.0/platform-1.0.jar";
    natives.artifact = file_at(kLibs + natives.path, content(natives.path, 300));
    // These entries are kept so tests can compare extracted natives against them. The Linux
    // classifier zip is built from exactly these two entries.
    natives_content = {{"libvelmoran_test.so", content("so", 900)}, {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"}};
    std::vector<PackEntry> linux_natives;
    for (const auto& [name, data] : natives_content) linux_natives.push_back({name, data});
    // Each classifier jar is a zip; the Windows one holds a single dll.
    for (const auto& [classifier, archive] :
         {std::pair<std::string, std::string>{"natives-linux", make_zip(linux_natives)},
          {"natives-windows", make_zip({{"velmoran_test.dll", content("dll", 400)}})}}) {
        std::string path = "com/velmoran/test/platform/1.0/platform-1.0-" + classifier + ".jar";
        natives.paths[classifier] = path;
        natives.classifiers[classifier] = file_at(kLibs + path, archive);
    }

    std::string jar = content("client", 5000);
    // The client URL on the piston data host embeds the jar's own SHA-1.
    client_jar = file_at(https(velmoran::kPistonDataHost, "/v1/objects/" + sha1_hex(jar) + "/client.jar"), jar);

    // Two assets share the same bytes, so they get the same hash and one object address.
    const std::string shared = content("cave", 1200);
    assets = {
        {"icons/icon_16x16.png", content("icon", 600)},
        {"minecraft/sounds/ambient/cave/cave1.ogg", shared},
        {"minecraft/sounds/ambient/cave/cave1_copy.ogg", shared},
        {"pack.mcmeta", R"({"pack":{"pack_format":1}})"},
    };

    // bin/java is the fake Java program, marked 0755. read_program throws if the program file is
    // missing.
    runtime_entries = {
        {"bin/", ""},
        {"bin/java", read_program(fake_java_program()), 0755},
        {"lib/", ""},
        {"lib/modules", content("modules", 3000)},
        {"release", "JAVA_VERSION=\"21.0.5\"\n"},
    };
    publish();
}

void GameFixture::serve(const std::string& url, std::string bytes) {
    std::vector<std::string> urls{url};
    // The proxy mirror of the address is served too, when proxy_url gives a different URL.
    if (std::string mirror = proxy_url(url); mirror != url) urls.push_back(mirror);
    for (const auto& u : urls) {
        auto [host, path] = split_url(u);
        bool fresh;
        {
            std::lock_guard g(served_->mutex);
            // The second member of insert_or_assign's result is true only on first insertion. A
            // route is added only then; later calls just swap the body.
            fresh = served_->bytes.insert_or_assign({host, path}, bytes).second;
        }
        if (!fresh) continue;
        // The route holds the shared table and looks the body up at each request, so it answers
        // the latest bytes.
        world_.route(host, "GET", path, [served = served_, key = std::pair(host, path)](const WorldRequest&) {
            std::lock_guard g(served->mutex);
            return WorldReply::bytes(served->bytes.at(key));
        });
    }
}

std::vector<const GameFixture::Library*> GameFixture::linux_libraries() const {
    std::vector<const Library*> out;
    for (const auto& l : libraries)
        if (l.name.find("windows") == std::string::npos && l.name.find("demo") == std::string::npos) out.push_back(&l);
    return out;
}

std::vector<std::string> GameFixture::refused_urls() const {
    std::vector<std::string> out;
    for (const auto& l : libraries)
        if (l.name.find("windows") != std::string::npos || l.name.find("demo") != std::string::npos)
            out.push_back(l.file.url);
    // The Windows natives classifier jar is refused as well.
    out.push_back(natives.classifiers.at("natives-windows").url);
    return out;
}

Json GameFixture::version_json() const {
    Json libs = Json::array();
    for (const auto& l : libraries) {
        Json entry{{"downloads", {{"artifact", artifact_json(l.path, l.file)}}}, {"name", l.name}};
        // Null rules are left out of the entry, so alpha carries no rules key.
        if (!l.rules.is_null()) entry["rules"] = l.rules;
        libs.push_back(std::move(entry));
    }
    Json classifiers = Json::object();
    for (const auto& [classifier, file] : natives.classifiers)
        classifiers[classifier] = artifact_json(natives.paths.at(classifier), file);
    // The natives library lists its artifact, its classifier jars and a natives map from OS to
    // classifier.
    libs.push_back(Json{{"downloads", {{"artifact", artifact_json(natives.path, natives.artifact)},
                                       {"classifiers", classifiers}}},
                        {"name", natives.name},
                        {"natives", {{"linux", "natives-linux"}, {"windows", "natives-windows"}}}});
    // A library with no downloads block at all.
    libs.push_back(Json{{"name", "com.velmoran.test:nodownloads:1.0"}});

    return Json{
        {"arguments",
         {{"game", Json::array({"--username", "${auth_player_name}", "--version", "${version_name}", "--gameDir",
                                "${game_directory}", "--assetsDir", "${assets_root}", "--assetIndex",
                                "${assets_index_name}", "--uuid", "${auth_uuid}", "--accessToken",
                                "${auth_access_token}",
                                {{"rules", {{{"action", "allow"}, {"features", {{"has_custom_resolution", true}}}}}},
                                 {"value", {"--width", "${resolution_width}", "--height", "${resolution_height}"}}}})},
          {"jvm", Json::array({{{"rules", {{{"action", "allow"}, {"os", {{"name", "osx"}}}}}},
                                {"value", {"-XstartOnFirstThread"}}},
                               "-Djava.library.path=${natives_directory}", "-cp", "${classpath}"})}}},
        {"assetIndex",
         {{"id", asset_id}, {"sha1", asset_index.sha1}, {"size", asset_index.bytes.size()}, {"url", asset_index.url}}},
        {"assets", asset_id},
        {"downloads", {{"client", {{"sha1", client_jar.sha1}, {"size", client_jar.bytes.size()}, {"url", client_jar.url}}}}},
        {"id", version_id},
        {"libraries", libs},
        {"mainClass", "net.minecraft.client.main.Main"},
        {"type", "release"},
    };
}

// The order matters. version_json reads asset_index, so the asset index is built first. The
// manifest names the version document, so the document comes before it. The runtime archive comes
// before the release list that points at it.
void GameFixture::publish() {
    // Served where the launcher must look after the host swap; the documents name the piston host.
    const auto meta = [](const std::string& path) { return https(velmoran::kLauncherMetaHost, path); };
    const auto piston = [](const std::string& path) { return https(velmoran::kPistonMetaHost, path); };

    Json objects = Json::object();
    for (const auto& a : assets) objects[a.name] = Json{{"hash", a.hash()}, {"size", a.bytes.size()}};
    std::string index = dump_compact(Json{{"objects", objects}});
    // The asset index URL embeds the SHA-1 of asset_id, not of the index content.
    asset_index = file_at(piston("/v1/packages/" + sha1_hex(asset_id) + "/" + asset_id + ".json"), index);

    std::string document = dump_pretty(version_json());
    version_document = file_at(piston("/v1/packages/" + sha1_hex(version_id) + "/" + version_id + ".json"), document);

    Json versions = Json::array();
    // Besides the fixture version, the manifest also lists a 1.20.1 entry and a bare string that
    // is not a version object.
    versions.push_back(Json{{"id", "1.20.1"}, {"type", "release"}, {"url", piston("/v1/packages/0/1.20.1.json")}});
    versions.push_back("not a version");
    versions.push_back(Json{{"id", version_id}, {"type", "release"}, {"url", version_document.url},
                            {"sha1", version_document.sha1}});
    manifest = file_at(meta("/mc/game/version_manifest_v2.json"),
                       dump_compact(Json{{"latest", {{"release", version_id}}}, {"versions", versions}}));

    // An empty runtime_top puts the entries at the archive's root.
    const std::string top = runtime_top.empty() ? "" : runtime_top + "/";
    std::vector<PackEntry> runtime;
    // With a top folder, the archive gets an entry for that folder itself.
    if (!top.empty()) runtime.push_back({top, ""});
    for (const auto& e : runtime_entries)
        runtime.push_back({top + e.name, e.data, e.mode, e.symlink, e.hardlink.empty() ? "" : top + e.hardlink});
    const PlatformProfile& profile = host_profile();
    runtime_archive = file_at(java_archive_url(profile), make_tar_gz(runtime));
    runtime_sha256 = sha256_hex(runtime_archive.bytes);

    const auto release = [&](std::string os, std::string arch, std::string image, std::string checksum) {
        return Json{{"binary", {{"architecture", arch}, {"image_type", image}, {"jvm_impl", "hotspot"}, {"os", os},
                                {"package", {{"checksum", checksum}, {"link", runtime_archive.url},
                                             {"name", "OpenJDK21U-" + image + "_" + arch + "_" + os + ".tar.gz"},
                                             {"size", published_size.value_or(runtime_archive.bytes.size())}}}}},
                    {"release_name", "jdk-21.0.5+11"}, {"vendor", "eclipse"}};
    };
    const std::string os(profile.adoptium_os), arch(profile.adoptium_arch);
    // Three releases, all pointing at the same link: a jdk with an all-'0' checksum, a Windows jre
    // with an all-'1' checksum, and a host jre. The host jre's checksum is published_sha256 if
    // set, otherwise the archive's real SHA-256.
    Json releases = Json::array({release(os, arch, "jdk", std::string(64, '0')), release("windows", arch, "jre", std::string(64, '1')),
                                 release(os, arch, "jre", published_sha256.empty() ? runtime_sha256 : published_sha256)});
    adoptium_release = file_at(java_release_url(profile), dump_compact(releases));

    serve(manifest.url, manifest.bytes);
    // The version document and asset index are served on the launcher meta host under their piston
    // paths, while the documents themselves name the piston host.
    serve(meta(split_url(version_document.url).second), version_document.bytes);
    serve(meta(split_url(asset_index.url).second), asset_index.bytes);
    serve(client_jar.url, client_jar.bytes);
    for (const auto& l : libraries) serve(l.file.url, l.file.bytes);
    serve(natives.artifact.url, natives.artifact.bytes);
    for (const auto& [classifier, file] : natives.classifiers) serve(file.url, file.bytes);
    for (const auto& a : assets) {
        const std::string h = a.hash();
        // Each asset object is served at the asset host under the first two hex digits of its
        // hash, then the full hash.
        serve(https(velmoran::kAssetHost, "/" + h.substr(0, 2) + "/" + h), a.bytes);
    }
    serve(runtime_archive.url, runtime_archive.bytes);
    serve(adoptium_release.url, adoptium_release.bytes);
}
