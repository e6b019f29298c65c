#include "net/proxy_url.h"

#include <array>
#include <string_view>

#include "core/constants.h"

namespace {

struct MirrorRow {
    std::string_view host;
    std::string_view path;    // the prefix's path after the host
    std::string_view mirror;  // empty: the address stays as it is
};

// Tested in this order; the NeoForge release prefix comes before the whole repository.
constexpr std::array kMirrorTable{
    MirrorRow{velmoran::kAssetHost, "/", ""},
    MirrorRow{velmoran::kLauncherMetaHost, "/", "/proxy/mojang-meta/"},
    MirrorRow{velmoran::kPistonMetaHost, "/", "/proxy/piston-meta/"},
    MirrorRow{velmoran::kPistonDataHost, "/", "/proxy/piston-data/"},
    MirrorRow{velmoran::kLibrariesHost, "/", "/proxy/mojang-libs/"},
    MirrorRow{velmoran::kNeoForgeMavenHost, "/releases/", "/proxy/neoforge/"},
    MirrorRow{velmoran::kNeoForgeMavenHost, "/", "/proxy/neoforge/"},
    MirrorRow{velmoran::kAdoptiumApiHost, "/", "/proxy/adoptium/"},
};

}  // namespace

std::string proxy_url(const std::string& url) {
    if (url.find(velmoran::kMakerDomain) != std::string::npos) return url;
    for (const auto& row : kMirrorTable) {
        std::string prefix = "https://";
        prefix += row.host;
        prefix += row.path;
        if (!url.starts_with(prefix)) continue;
        if (row.mirror.empty()) return url;
        std::string out(velmoran::kContentHost);
        out += row.mirror;
        out.append(url, prefix.size());
        return out;
    }
    return url;
}
