// The game maker's two listing documents as the launcher reads them: the version manifest (which
// version document belongs to an id) and an asset index (the objects a version needs). Both come from
// a server and, the index, from a file the player can edit; both are read within the JSON limits.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "core/result.h"

inline constexpr const char* kBadManifest = "bad manifest";
inline constexpr const char* kNoVersionUrl = "нет url версии";
inline constexpr const char* kBadAssetIndex = "bad asset index";

// "версия 1.99 не найдена в манифесте".
std::string version_not_found(const std::string& id);

// The address of the version document of this id, as the manifest lists it. Fails with kBadManifest
// (no "versions" list), version_not_found (no entry with that id) or kNoVersionUrl.
Result<std::string> version_document_url(const Json& manifest, const std::string& id);

// 40 lower- or upper-case hexadecimal digits: the only text an object hash may become a folder from.
bool is_sha1_hex(const std::string& text);

// A usable index: an object whose "objects" is an object of entries with usable hashes.
bool is_asset_index(const Json& index);
bool is_asset_index(const nlohmann::json& index);

// An index file's text: parsed within the limits, members sorted, and usable; else kBadAssetIndex or
// the parser's text.
Result<nlohmann::json> read_asset_index(std::string_view text);
