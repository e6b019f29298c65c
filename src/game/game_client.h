// ensure_client: the client of one version complete in the game folder.
//
// The version manifest is fetched at every launch; the version document and the asset index are
// kept on disk and reused (one that no longer parses is fetched again); libraries, native archives
// and the client jar come through the download pool with 12 workers, the asset objects directly from
// the asset host with 20. Names and paths from downloaded documents are checked before they become
// paths.
#pragma once

#include <filesystem>
#include <string>

#include "core/app.h"
#include "core/result.h"
#include "game/version_manifest.h"

Status ensure_client(const AppHandle& app, const std::filesystem::path& game_dir, const std::string& id);

// The version manifest's address, and every occurrence of the piston metadata host in an address
// replaced by the launcher-metadata host (whose mirror the download functions know).
std::string version_manifest_url();
std::string swap_meta_host(std::string url);
