// What "game_launch" hands to its launch thread, and what it answers.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/app.h"
#include "core/json.h"
#include "core/record_reader.h"
#include "core/records.h"

// Owned by the launch thread; nothing in it is shared. The session's nick and uuid are not here:
// the launch takes both from the account server's launch grant.
struct LaunchJob {
    AppHandle app;
    std::string token;
    std::string auth_url;
    std::filesystem::path game_dir;
    std::string version;
    Settings settings;
};

// {"ok":true} or {"ok":false,"error":"…"}.
struct LaunchResult {
    bool ok = false;
    std::optional<std::string> error;
};

template <> const RecordSpec<LaunchResult>& record_spec<LaunchResult>();

Json launch_accepted();
Json launch_refused(std::string error);
