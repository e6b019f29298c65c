/*
 * Checks how proxy_url rewrites download addresses: a known upstream prefix is swapped for a path
 * on the mirror, and any other address comes back unchanged.
 */
#include "net/proxy_url.h"

#include <gtest/gtest.h>

TEST(ProxyUrl, MirrorTable) {
    struct Case { std::string in; std::string out; };
    const Case cases[] = {
        // Asset objects always go direct.
        {"https://resources.download.minecraft.net/ab/abcdef", "https://resources.download.minecraft.net/ab/abcdef"},
        {"https://launchermeta.mojang.com/mc/game/version_manifest_v2.json",
         "https://cdn.velmoran.net/proxy/mojang-meta/mc/game/version_manifest_v2.json"},
        {"https://piston-meta.mojang.com/v1/packages/x/1.21.1.json",
         "https://cdn.velmoran.net/proxy/piston-meta/v1/packages/x/1.21.1.json"},
        {"https://piston-data.mojang.com/v1/objects/x/client.jar",
         "https://cdn.velmoran.net/proxy/piston-data/v1/objects/x/client.jar"},
        {"https://libraries.minecraft.net/a/b/1/b-1.jar", "https://cdn.velmoran.net/proxy/mojang-libs/a/b/1/b-1.jar"},
        // Release addresses lose "/releases/"; the rest of the repository keeps its whole path.
        {"https://maven.neoforged.net/releases/net/neoforged/x.jar", "https://cdn.velmoran.net/proxy/neoforge/net/neoforged/x.jar"},
        {"https://maven.neoforged.net/snapshots/x.jar", "https://cdn.velmoran.net/proxy/neoforge/snapshots/x.jar"},
        {"https://maven.neoforged.net/releases", "https://cdn.velmoran.net/proxy/neoforge/releases"},
        {"https://api.adoptium.net/v3/binary/latest/21/ga/linux/x64/jre/hotspot/normal/eclipse",
         "https://cdn.velmoran.net/proxy/adoptium/v3/binary/latest/21/ga/linux/x64/jre/hotspot/normal/eclipse"},
        {"https://example.org/file", "https://example.org/file"},
        // An address equal to a prefix gets an empty rest.
        {"https://libraries.minecraft.net/", "https://cdn.velmoran.net/proxy/mojang-libs/"},
        {"https://maven.neoforged.net/releases/", "https://cdn.velmoran.net/proxy/neoforge/"},
        // The maker's domain anywhere keeps the address as it is.
        {"https://cdn.velmoran.net/modpack/mods.json", "https://cdn.velmoran.net/modpack/mods.json"},
        {"https://libraries.minecraft.net/velmoran.net/x.jar", "https://libraries.minecraft.net/velmoran.net/x.jar"},
        {"https://api.adoptium.net/v3?from=velmoran.net", "https://api.adoptium.net/v3?from=velmoran.net"},
        // Exact, case-sensitive prefixes only.
        {"http://libraries.minecraft.net/a.jar", "http://libraries.minecraft.net/a.jar"},
        {"https://Libraries.Minecraft.net/a.jar", "https://Libraries.Minecraft.net/a.jar"},
        {"https://libraries.minecraft.net", "https://libraries.minecraft.net"},
        {"https://libraries.minecraft.net.evil.example/a.jar", "https://libraries.minecraft.net.evil.example/a.jar"},
        {"", ""},
    };
    // The input is streamed into the failure message so that a mismatch names its row, since every
    // row shares this one loop.
    for (const auto& c : cases) EXPECT_EQ(proxy_url(c.in), c.out) << c.in;
}
