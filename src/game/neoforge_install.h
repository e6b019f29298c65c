// ensure_neoforge: the loader, with the mod pack and the overrides synced before it returns.
#pragma once

#include <filesystem>
#include <string>

#include "core/app.h"
#include "core/result.h"

// The loader's version id, or an error text.
Result<std::string> ensure_neoforge(const AppHandle& app, const std::filesystem::path& game_dir,
                                    const std::filesystem::path& java);
