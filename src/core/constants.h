// Host names and fixed identities, in one place. Lengths that depend on the maker's domain are
// derived from it.
#pragma once

#include <string_view>

namespace velmoran {

inline constexpr std::string_view kMakerDomain = "velmoran.net";
inline constexpr std::string_view kDefaultAuthUrl = "https://velmoran.net";
inline constexpr std::string_view kContentHost = "https://cdn.velmoran.net";
inline constexpr std::string_view kGameServerHost = "play.velmoran.net";

// The settings repair compares the first 20 bytes of authUrl with the default, and the default is
// "https://" and the domain: both lengths are load-bearing.
static_assert(kMakerDomain.size() == 12);
static_assert(kDefaultAuthUrl.size() == 8 + kMakerDomain.size() && kDefaultAuthUrl.size() == 20);
static_assert(kContentHost.ends_with(kMakerDomain));

inline constexpr std::string_view kAppIdentifier = "community.velmoran.launcher";
inline constexpr std::string_view kProductName = "Velmoran Launcher";
inline constexpr std::string_view kAppVersion = "1.5.4";
inline constexpr std::string_view kUserAgent = "VelmoranLauncher/1.0";

// Outside hosts that the content host mirrors under "/proxy/…".
inline constexpr std::string_view kAssetHost = "resources.download.minecraft.net";
inline constexpr std::string_view kLauncherMetaHost = "launchermeta.mojang.com";
inline constexpr std::string_view kPistonMetaHost = "piston-meta.mojang.com";
inline constexpr std::string_view kPistonDataHost = "piston-data.mojang.com";
inline constexpr std::string_view kLibrariesHost = "libraries.minecraft.net";
inline constexpr std::string_view kNeoForgeMavenHost = "maven.neoforged.net";
inline constexpr std::string_view kAdoptiumApiHost = "api.adoptium.net";

}  // namespace velmoran
