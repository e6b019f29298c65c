// Start-up and the close check.
#pragma once

#include <chrono>
#include <functional>

#include "core/app.h"

// The personalisation services that start-up calls; tests replace them to watch the order.
struct StartupServices {
    std::function<void(const App&)> ensure_builtin_assets;
    std::function<void(AppHandle)> sync_background_manifest;  // run on a thread of its own
    // Videos not measured yet start being measured, so the page's first listing finds them known.
    std::function<void(const App&)> measure_backgrounds;
};
StartupServices default_startup_services();

// The setup hook: built-in assets, the measuring of the background videos, the background-manifest
// sync thread, "launcher.json" read into the
// store (the all-empty store when it cannot be used), repaired, and AppState registered. Runs once on
// the main thread before any command is served. It never writes "launcher.json".
void setup_app(const AppHandle& app);
void setup_app(const AppHandle& app, const StartupServices& services);

// The close decision: false keeps the window open (a game is running); a poisoned flag lets it close.
bool on_close_requested(const App& app);

// How long the process may stay on after the window has closed.
inline constexpr std::chrono::milliseconds kExitWait{12000};

// After the window has closed, before the process ends: download runs stop and put the files they
// checked in place, and skin changes still queued reach the account server (one upload takes up to
// 10 s). All of it within `limit`; what is still running then is cut off with the process.
void finish_before_exit(const App& app, std::chrono::milliseconds limit = kExitWait);
