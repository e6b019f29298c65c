// ensure_overrides: lays the mod pack's configs and KubeJS scripts over the game folder and every
// instance folder, once per archive version.
//
// The mod list names the archive's SHA-256 (its `overrides` member); ".overrides_hash" in the game
// folder keeps the hash last applied. A new hash downloads the archive (directly, no user agent),
// checks it in memory, and extracts it into the game folder and each folder of "instances"; an entry
// that cannot be written there is passed over and the others written. Most download troubles are
// quiet successes: the next launch simply tries again, as it does after an unpacking that a full disk
// or an I/O error ended.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/app.h"
#include "core/json.h"
#include "core/result.h"

// The cap of the overrides archive, which is checked in memory before it is unpacked.
inline constexpr std::uint64_t kOverridesArchiveBytes = 256ull << 20;

inline constexpr const char* kOverridesStage = "Синхронизация конфигов и KubeJS";

struct OverridesRef {
    std::string hash;  // SHA-256 of the archive, either letter case
    std::string file = "overrides.zip";
};

// Nothing when the member is absent, not an object, or its hash is missing, not a text or empty.
// A `file` that is absent or not a text gives "overrides.zip".
std::optional<OverridesRef> read_overrides_ref(const Json& overrides);

Status ensure_overrides(const AppHandle& app, const std::filesystem::path& game_dir);
