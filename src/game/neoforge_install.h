// ensure_neoforge: the loader, with the mod pack and the overrides synced before it returns.
//
// Fast path: the loader's version document and client jar are both there, the document reads, and
// the record ".velmoran-installed" beside the document says the install that put them there completed
// (an install killed half-way leaves the markers without the rest). Otherwise the maker's bundle is
// tried first, then NeoForge's own installer, run on the launcher's Java after its jar was checked
// against the checksum NeoForge publishes beside it; after either, the loader libraries the document
// lists and that are missing are fetched through the pool; one listed without an address is the
// installer's to make. The record is removed before an install starts and written once it is whole,
// and an installer jar and a client jar that stood before it are removed: only the bundle, or an
// installer run of this install that exited 0, makes the client jar. The installer dies with the
// launcher. Then ensure_mods and, when that succeeded, ensure_overrides. Install failures name their
// file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/app.h"
#include "core/result.h"

inline constexpr std::string_view kLoaderVersion = "21.1.251";
inline constexpr std::string_view kLoaderId = "neoforge-21.1.251";

// The loader's version id, or an error text.
Result<std::string> ensure_neoforge(const AppHandle& app, const std::filesystem::path& game_dir,
                                    const std::filesystem::path& java);

// The installer's standard error as the failure text carries it: invalid UTF-8 replaced, then cut to
// at most `limit` bytes without splitting a character.
std::string installer_error_excerpt(std::string_view stderr_bytes, std::size_t limit = 200);
// The address of NeoForge's installer jar on its Maven repository.
std::string neoforge_installer_url();
