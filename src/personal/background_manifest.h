// The background manifest on the content host ("/backgrounds/manifest.json"): the maker's published
// backgrounds. sync_background_manifest (personal_commands.h) runs once per start on a thread of its
// own: it downloads every listed file that is missing from the user backgrounds folder or whose
// SHA-256 no longer matches, and drops every failure silently. It never deletes a file.
//
//   {"files": [{"name": "harbour.png", "url": "https://…", "sha256": "…"}, …]}
//
// "name" must name a file directly inside the folder; "sha256" is optional (empty counts as absent).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One usable entry of the manifest: its name and address as texts, its SHA-256 lower-cased when given.
struct ManifestFile {
    std::string name;
    std::string url;
    std::optional<std::string> sha256;
};

// The usable entries of a manifest reply, in order; nothing when the reply is not a JSON object within
// the JSON limits or has no "files" list. Entries that are no object, lack a text "name" or "url", or
// give a "sha256" that no file can have, are passed over.
std::optional<std::vector<ManifestFile>> read_background_manifest(std::string_view body);

// Where a manifest name lands in the folder, or nothing for a name that is not a plain file name
// there ("/", "\", "..", a drive prefix, a control character, ".", empty).
std::optional<std::filesystem::path> manifest_target(const std::filesystem::path& folder, std::string_view name);

// The address of one download: the url with "t" set to the run's time stamp ("?t=" or, when the url
// already has a "?", "&t=").
std::string manifest_download_url(std::string_view url, std::uint64_t stamp);
