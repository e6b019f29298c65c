/*
 * Turns a manifest reply body into its usable entries. The body is parsed within the JSON limits,
 * each "files" item is checked for a text name and url, and any hash given is lower-cased and kept
 * only when it is 64 hex digits.
 */
#include "personal/background_manifest.h"

#include "core/json.h"
#include "core/text.h"

namespace {

// Only lower-case digits are accepted because the caller lower-cases first, so a published "AB…"
// passes as "ab…".
bool is_sha256_hex(std::string_view text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

std::optional<std::vector<ManifestFile>> read_background_manifest(std::string_view body) {
    const auto manifest = parse_json_limited(body);
    if (!manifest || !manifest->is_object()) return std::nullopt;
    const auto files = manifest->find("files");
    if (files == manifest->end() || !files->is_array()) return std::nullopt;

    std::vector<ManifestFile> out;
    for (const Json& item : *files) {
        if (!item.is_object()) continue;
        const auto name = item.find("name");
        const auto url = item.find("url");
        if (name == item.end() || !name->is_string() || url == item.end() || !url->is_string()) continue;
        ManifestFile file{name->get<std::string>(), url->get<std::string>(), std::nullopt};
        // A "sha256" that is not a string counts as absent, like an empty one, and the entry is
        // kept without a hash.
        if (const auto hash = item.find("sha256");
            hash != item.end() && hash->is_string() && !hash->get_ref<const std::string&>().empty())
            file.sha256 = ascii_lower(hash->get_ref<const std::string&>());
        // A hash no file can have would fetch the file at every start and never keep it.
        if (file.sha256 && !is_sha256_hex(*file.sha256)) continue;
        out.push_back(std::move(file));
    }
    // An empty "files" list yields an empty vector, not nothing.
    return out;
}
