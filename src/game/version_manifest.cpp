/*
 * Finds a version's document address in the manifest by exact id and checks asset indexes before
 * their hashes are used. The checks are templated so the same code serves both the project's Json
 * and nlohmann::json. read_asset_index parses under a limit and accepts only indexes that pass
 * that check.
 */
#include "game/version_manifest.h"

namespace {

// The hash becomes two folder names: nothing but 40 hexadecimal digits may.
template <class J>
std::string object_hash(const J& object) {
    if (!object.is_object()) return {};
    auto h = object.find("hash");
    // An absent or non-text hash gives an empty text, which is_sha1_hex rejects.
    return h != object.end() && h->is_string() ? h->template get<std::string>() : std::string();
}

template <class J>
bool usable_index(const J& index) {
    if (!index.is_object()) return false;
    auto objects = index.find("objects");
    if (objects == index.end() || !objects->is_object()) return false;
    // A single bad entry rejects the whole index; an empty objects member passes.
    for (const auto& object : *objects)
        if (!is_sha1_hex(object_hash(object))) return false;
    return true;
}

}  // namespace

std::string version_not_found(const std::string& id) { return "версия " + id + " не найдена в манифесте"; }

Result<std::string> version_document_url(const Json& manifest, const std::string& id) {
    if (!manifest.is_object()) return fail(kBadManifest);
    const auto versions = manifest.find("versions");
    if (versions == manifest.end() || !versions->is_array()) return fail(kBadManifest);
    for (const Json& v : *versions) {
        // Entries that are not objects are skipped, not treated as errors.
        if (!v.is_object()) continue;
        auto vid = v.find("id");
        // The first entry whose id matches wins; later entries with the same id are never looked
        // at.
        if (vid == v.end() || !vid->is_string() || vid->get_ref<const std::string&>() != id) continue;
        auto url = v.find("url");
        // A matching entry without a text url fails at once instead of searching further.
        if (url == v.end() || !url->is_string()) return fail(kNoVersionUrl);
        return url->get<std::string>();
    }
    return fail(version_not_found(id));
}

bool is_sha1_hex(const std::string& text) {
    // Both letter cases are accepted.
    return text.size() == 40 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

bool is_asset_index(const Json& index) { return usable_index(index); }
bool is_asset_index(const nlohmann::json& index) { return usable_index(index); }

Result<nlohmann::json> read_asset_index(std::string_view text) {
    auto index = parse_json_limited<nlohmann::json>(text);
    if (!index) return fail(std::move(index.error()));
    if (!is_asset_index(*index)) return fail(kBadAssetIndex);
    return std::move(*index);
}
