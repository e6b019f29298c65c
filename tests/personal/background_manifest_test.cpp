// The rules of the manifest sync that need no server.
#include <gtest/gtest.h>

#include "personal/background_manifest.h"

namespace fs = std::filesystem;

// Each case pairs a manifest name with whether it may become a file directly in the folder. An
// accepted name must map to exactly folder / name, with no normalising. Refused names include
// either kind of separator, a drive prefix, two dots anywhere, empty and dot names, an embedded
// NUL, and C0, DEL and C1 control characters. A no-break space and other printable Unicode pass.
TEST(ManifestTarget, PlainFileNamesOnly) {
    const fs::path folder = "/data/backgrounds";
    const std::pair<std::string, bool> cases[] = {
        {"a.png", true},        {"Мой фон.webm", true}, {"a", true},          {".hidden.png", true},
        {"a..png", false},      {"..x.png", false},     {"..", false},        {".", false},
        {"", false},            {"sub/x.png", false},   {"sub\\x.png", false}, {"/x.png", false},
        {"C:x.png", false},     {std::string("a\0b", 3), false},
        {"line\nbreak.png", false}, {"tab\t.png", false}, {"esc\x1b[2J.png", false}, {"del\x7f.png", false},
        {"c1\u0085.png", false},     {"c1\u009b.png", false}, {"nbsp\u00a0.png", true}, {"Ω.png", true},
    };
    for (const auto& [name, ok] : cases) {
        const auto target = manifest_target(folder, name);
        EXPECT_EQ(target.has_value(), ok) << name;
        if (target) {
            EXPECT_EQ(*target, folder / name);
        }
    }
}

// The stamp follows a '?' when the address has no query and a '&' otherwise. A '?' that ends the
// address counts as a query, which gives '?&t=0'.
TEST(ManifestDownloadUrl, AppendsTheTimeStamp) {
    EXPECT_EQ(manifest_download_url("https://cdn.velmoran.net/b/x.png", 1700000000),
              "https://cdn.velmoran.net/b/x.png?t=1700000000");
    EXPECT_EQ(manifest_download_url("https://cdn.velmoran.net/b/x.png?v=2", 5), "https://cdn.velmoran.net/b/x.png?v=2&t=5");
    EXPECT_EQ(manifest_download_url("https://cdn.velmoran.net/b/x.png?", 0), "https://cdn.velmoran.net/b/x.png?&t=0");
}
