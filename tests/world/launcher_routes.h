// The launcher's own release on the content host: the version document and the executable it names.
#pragma once

#include <string>

#include "world/world.h"

inline constexpr const char* kLauncherVersionPath = "/launcher/version.json";

struct LauncherRelease {
    std::string version = "1.5.5";
    std::string url = "https://cdn.velmoran.net/launcher/velmoran-launcher-1.5.5";
    std::string notes = "Исправления и улучшения";
    std::string bytes = "#!/bin/sh\necho new launcher\n";
};

// Serves this exact text as "/launcher/version.json" of the content host.
void publish_launcher_version(World& world, std::string document_text);

// The version document of this release (its sha256 that of `bytes`), and `bytes` at its address.
void publish_launcher_release(World& world, const LauncherRelease& release);
