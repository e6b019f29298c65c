// download_file and download_url against the world.
#include <gtest/gtest.h>

#include "net/download_file.h"
#include "net/error_text.h"
#include "net/hashing.h"
#include "support/temp_dir.h"
#include "world/world.h"

using namespace std::chrono_literals;

namespace {
const std::string kUrl = "https://libraries.minecraft.net/org/x/1/x-1.jar";
const std::string kMirrorPath = "/proxy/mojang-libs/org/x/1/x-1.jar";

HttpClient client() { return HttpClient::make({.request_timeout = 10s, .connect_timeout = 5s}).value(); }
}  // namespace

TEST(DownloadFile, WritesThroughThePartFile) {
    World world;
    const std::string body(70000, 'j');
    world.serve_mirrored(kUrl, body);
    TempDir dir;
    auto c = client();

    auto n = download_file(c, kUrl, dir / "libs/a.jar", sha1_hex(body));
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(*n, body.size());
    EXPECT_EQ(read_file(dir / "libs/a.jar"), body);
    EXPECT_FALSE(std::filesystem::exists(dir / "libs/a.part"));
    EXPECT_FALSE(std::filesystem::exists(dir / "libs/a.jar.part"));

    // When the rename cannot replace the destination, the fetched body is left in "a.part".
    std::filesystem::create_directories(dir / "libs/b.jar");
    auto blocked = download_file(c, kUrl, dir / "libs/b.jar", std::nullopt);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), std::generic_category().message(EISDIR));
    EXPECT_EQ(read_file(dir / "libs/b.part"), body);

    ASSERT_EQ(world.requests().size(), 2u);
    for (const auto& r : world.requests()) {
        EXPECT_EQ(r.path, kMirrorPath);
        EXPECT_EQ(r.header("User-Agent"), "VelmoranLauncher/1.0");
    }
}

TEST(DownloadFile, FailedCheckLeavesTheDestination) {
    World world;
    world.serve_mirrored(kUrl, "new content");
    TempDir dir;
    write_file(dir / "a.jar", "old content");
    auto c = client();
    auto r = download_file(c, kUrl, dir / "a.jar", sha1_hex("something else"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Download failed for " + kUrl + ": checksum mismatch: expected " + sha1_hex("something else") +
                             ", got " + sha1_hex("new content"));
    EXPECT_EQ(read_file(dir / "a.jar"), "old content");
    EXPECT_FALSE(std::filesystem::exists(dir / "a.part"));
}

TEST(DownloadFile, FallbackCarriesTheDirectAddressAndSecondCause) {
    World world;
    TempDir dir;
    auto c = client();
    // Mirror 404, direct an HTML page: the mirror's text is dropped.
    world.fault("libraries.minecraft.net", "/org/x/1/x-1.jar", {.html_on_200 = true});
    auto r = download_file(c, kUrl, dir / "x.jar", std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Download failed for " + kUrl + ": Received HTML error page instead of binary resource");
    ASSERT_EQ(world.requests().size(), 2u);
    EXPECT_EQ(world.requests()[0].host, "cdn.velmoran.net");
    EXPECT_EQ(world.requests()[1].host, "libraries.minecraft.net");

    // Mirror down, direct serves it.
    world.clear_faults();
    world.mirror_down(true);
    world.serve_bytes("libraries.minecraft.net", "/org/x/1/x-1.jar", "direct");
    EXPECT_EQ(download_file(c, kUrl, dir / "x.jar", std::nullopt).value_or(0), 6u);
    EXPECT_EQ(read_file(dir / "x.jar"), "direct");

    // No mirror for asset objects: one request, its own text.
    world.clear_requests();
    const std::string asset = "https://resources.download.minecraft.net/ab/abcd";
    auto a = download_file(c, asset, dir / "objects/ab/abcd", std::nullopt);
    EXPECT_EQ(error_text(a), "Download failed for " + asset + ": HTTP 404 Not Found");
    EXPECT_EQ(world.requests().size(), 1u);
}

TEST(DownloadUrl, OwnClientNoHash) {
    World world;
    const std::string url = "https://maven.neoforged.net/releases/net/neoforged/neoforge/21.1.251/installer.jar";
    world.serve_mirrored(url, "installer");
    TempDir dir;
    auto n = download_url(url, dir / "installer.jar");
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(read_file(dir / "installer.jar"), "installer");
    ASSERT_EQ(world.requests().size(), 1u);
    EXPECT_EQ(world.requests()[0].path, "/proxy/neoforge/net/neoforged/neoforge/21.1.251/installer.jar");
}
