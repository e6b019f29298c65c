// The background manifest of the content host and the pictures it lists.
//
//   publish_backgrounds(world, {{"harbour.png", png_bytes}});   files under /backgrounds/files/ and a
//                                                               manifest that lists them with SHA-256
//   publish_background_manifest(world, R"({"files":[]})");      any manifest text as it is
#pragma once

#include <string>
#include <vector>

#include "world/world.h"

inline constexpr const char* kBackgroundManifestPath = "/backgrounds/manifest.json";

struct PublishedBackground {
    std::string name;
    std::string bytes;
};

// The address a published background is served at.
std::string published_background_url(const std::string& name);

void publish_background_manifest(World& world, std::string text);
void publish_backgrounds(World& world, const std::vector<PublishedBackground>& backgrounds);

// Two small night pictures for the demo, painted on the spot.
std::vector<PublishedBackground> demo_backgrounds();
