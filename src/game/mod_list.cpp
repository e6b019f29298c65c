/*
 * Reads the mod pack's list document into a name-to-expectation map, keeping only valid names and
 * attaching the size and hash each form offers. The helpers for sizes, hashes and URL trimming
 * feed read_mods_manifest and modpack_addresses. Other functions check names, encode them for
 * addresses and parse announced lengths, each on its own input.
 */
#include "game/mod_list.h"

#include <algorithm>

#include "core/constants.h"
#include "core/text.h"

namespace {

// Only a non-negative integer literal counts: 1024.0, 1e3 and -1 arrive as other number kinds.
std::optional<std::uint64_t> size_of(const Json& sizes, const std::string& name) {
    // A missing or non-object "sizes", which arrives as the shared null Json, gives every name no
    // size.
    if (!sizes.is_object()) return std::nullopt;
    auto it = sizes.find(name);
    if (it == sizes.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<std::uint64_t>();
}

std::optional<std::string> hash_of(const Json* hashes, const std::string& name) {
    // hashes is null when neither "hashes" nor "sha256" is present; a member of the wrong type
    // also gives no hash for any name.
    if (!hashes || !hashes->is_object()) return std::nullopt;
    auto it = hashes->find(name);
    if (it == hashes->end()) return std::nullopt;
    return normalize_mod_hash(*it);
}

std::string without_trailing_slashes(std::string_view url) {
    while (url.ends_with('/')) url.remove_suffix(1);
    return std::string(url);
}

}  // namespace

std::optional<std::string> normalize_mod_hash(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    // Trimming and lower-casing come before the length test, so a hash with surrounding blanks or
    // upper-case letters still passes at 64 bytes.
    std::string hash = ascii_lower(trim_ws(value.get_ref<const std::string&>()));
    if (hash.size() != 64) return std::nullopt;
    return hash;
}

std::optional<ModsManifest> read_mods_manifest(const Json& document) {
    ModsManifest manifest;
    // Used by both forms; insert_or_assign is what makes a repeated name keep its last listing's
    // size and hash.
    auto enter = [&](const Json& name, std::optional<std::uint64_t> size, std::optional<std::string> hash) {
        if (!name.is_string()) return;
        const auto& text = name.get_ref<const std::string&>();
        if (!is_valid_mod_name(text)) return;
        manifest.mods.insert_or_assign(text, ExpectedMod{size, std::move(hash)});
    };

    if (document.is_array()) {
        // The bare array carries no sizes or hashes, and overrides stays empty.
        for (const Json& name : document) enter(name, std::nullopt, std::nullopt);
        return manifest;
    }
    if (!document.is_object()) return std::nullopt;
    auto files = document.find("files");
    if (files == document.end() || !files->is_array()) return std::nullopt;

    // A static null stands in for a missing "sizes" so that sizes can stay a reference.
    static const Json nothing;
    auto sizes_it = document.find("sizes");
    const Json& sizes = sizes_it == document.end() ? nothing : *sizes_it;
    // "sha256" stands in for "hashes" only when "hashes" is absent; a "hashes" of the wrong type
    // means no hashes at all.
    const Json* hashes = nullptr;
    if (auto h = document.find("hashes"); h != document.end())
        hashes = &*h;
    else if (auto s = document.find("sha256"); s != document.end())
        hashes = &*s;

    for (const Json& name : *files) {
        // Tested here as well as in enter, because the text is needed for the size and hash
        // lookups first.
        if (!name.is_string()) continue;
        const auto& text = name.get_ref<const std::string&>();
        enter(name, size_of(sizes, text), hash_of(hashes, text));
    }
    // Copied whatever its type; only an absent member leaves overrides empty.
    if (auto o = document.find("overrides"); o != document.end()) manifest.overrides = *o;
    return manifest;
}

bool is_valid_mod_name(std::string_view name) {
    if (name.size() > 255) return false;
    if (!ascii_lower(name).ends_with(".jar")) return false;
    // Any "..", not only a whole path segment, is refused: "a..b.jar" fails as well.
    if (name.find("..") != std::string_view::npos) return false;
    // Separators and drive colons would leave the mods folder; a NUL would cut the name short at the
    // system call, and control characters make names no other tool shows honestly.
    return std::ranges::none_of(name, [](unsigned char c) {
        // c < 0x20 also covers NUL.
        return c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7f;
    });
}

std::string escape_url_chars(char c) { return percent_encode(std::string_view(&c, 1)); }

std::string escape_mod_name(std::string_view name) { return percent_encode(name); }

ModPackAddresses modpack_addresses(std::string_view auth_url) {
    // A plain substring search: the domain anywhere in the address selects the content host.
    const std::string base = auth_url.find(velmoran::kMakerDomain) != std::string_view::npos
                                 ? std::string(velmoran::kContentHost)
                                 : without_trailing_slashes(auth_url);
    return {base + "/modpack/mods", base + "/modpack/mods.json", base + "/modpack"};
}

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
    // Only one "+" is removed: "++5" fails at the second "+", and "+" alone becomes empty.
    if (value.starts_with('+')) value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    std::uint64_t out = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Checked before multiplying: "18446744073709551615" fits, while "18446744073709551616" is
        // refused at its last digit.
        if (out > (UINT64_MAX - digit) / 10) return std::nullopt;
        out = out * 10 + digit;
    }
    return out;
}
