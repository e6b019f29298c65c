// AppContext: the fixed description the shell opens the window from. Built once at start-up from
// constants, never read from disk, never changed afterwards.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <string>

#include "shell/page_assets.h"

struct SemVer {
    int major = 0, minor = 0, patch = 0;
    std::string pre_release, build;
};

struct WindowConfig {
    std::string label = "main";
    std::string page = "index.html";
    std::string title = "Velmoran Launcher";
    double width = 1280, height = 720;
    double min_width = 1060, min_height = 600;
    bool centred = true;
    bool decorated = false;  // the page draws its own title bar
    bool resizable = true;
    // Opaque #0a0c0f behind the window and its web view.
    double background_rgba[4] = {10 / 255.0, 12 / 255.0, 15 / 255.0, 1.0};
};

struct PackageDetails {
    std::string name = "Velmoran Launcher";
    SemVer version;
    std::string authors = "Velmoran Community";
    std::string description = "Velmoran Community launcher";
    std::string package_name = "velmoran-launcher";
};

struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    WindowConfig window;
    std::string content_security_policy;
    PackageDetails package;
    PageAssets assets;
};

// Reads "1.5.4", "1.2.3-rc.1+build.5"; nothing for anything else.
std::optional<SemVer> parse_semver(std::string_view text);

AppContext build_app_context(PageAssets assets);

// Runs job on a new thread with an 8 MiB stack and waits for it; a thread that cannot be made ends
// the process with "unable to create thread with 8MiB stack".
void run_on_large_stack(const std::function<void()>& job);
