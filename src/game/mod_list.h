// The mod pack's list document and the small rules around it: which names a mod file may have, how a
// name goes into an address, where the list and the files live, and the size a HEAD reply announces.
//
// ModsManifest is read from either form the server publishes:
//   ["a.jar", "b.jar"]
//   {"files": [...], "sizes": {name: bytes}, "hashes": {name: sha256}, "overrides": {...}}
// (an object without "hashes" may give them as "sha256"). Names that fail is_valid_mod_name are left
// out; a name listed twice keeps its last listing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

struct ExpectedMod {
    std::optional<std::uint64_t> size;
    std::optional<std::string> hash;  // SHA-256, 64 lower-case hex characters
};

// Names compare exactly, byte by byte.
using ExpectedMods = std::map<std::string, ExpectedMod>;

struct ModsManifest {
    ExpectedMods mods;
    std::optional<Json> overrides;  // the member as it stands; the overrides sync reads it
};

// Nothing when the document is neither an array nor an object whose "files" is an array.
std::optional<ModsManifest> read_mods_manifest(const Json& document);

// A name ending in ".jar" (any letter case), without "..", "/", "\", ":", NUL or other control
// characters, at most 255 bytes.
bool is_valid_mod_name(std::string_view name);

// A mod name as the last segment of its download address: percent_encode (core/text.h), so that every
// byte outside the unreserved characters, quotes, braces and non-ASCII letters included, reaches the
// server as the name it listed.
std::string escape_url_chars(char c);
std::string escape_mod_name(std::string_view name);

// Trimmed, ASCII lower-cased, and kept only at exactly 64 bytes.
std::optional<std::string> normalize_mod_hash(const Json& value);

struct ModPackAddresses {
    std::string mods_base;       // "<base>/modpack/mods"
    std::string list;            // "<base>/modpack/mods.json"
    std::string overrides_base;  // "<base>/modpack"
};

// The content host when authUrl names the maker's domain (a case-sensitive substring test);
// otherwise authUrl itself without its trailing slashes.
ModPackAddresses modpack_addresses(std::string_view auth_url);

// The size a "content-length" value announces: an optional "+" and decimal digits that fit 64 bits,
// nothing else (no blanks, no "-", no other sign).
std::optional<std::uint64_t> parse_content_length(std::string_view value);
