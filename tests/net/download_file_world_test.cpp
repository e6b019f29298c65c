// download_file and download_url against the world.
#include <gtest/gtest.h>

#include "net/download_file.h"
#include "net/error_text.h"
#include "net/hashing.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "support/temp_files.h"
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
    EXPECT_TRUE(temp_files_in(dir.path()).empty());

    // When the rename cannot replace the destination, the download fails naming the file and the
    // address, and leaves no part file behind.
    std::filesystem::create_directories(dir / "libs/b.jar");
    auto blocked = download_file(c, kUrl, dir / "libs/b.jar", std::nullopt);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), "Download failed for " + kUrl + ": cannot write " + (dir / "libs/b.jar").string() + ": " +
                                   std::generic_category().message(EISDIR));
    EXPECT_TRUE(temp_files_in(dir.path()).empty());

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
    EXPECT_TRUE(temp_files_in(dir.path()).empty());
}

// Every check runs while the body streams to the part file; each failure leaves the destination as it
// was and no part file.
TEST(DownloadFile, ChecksOnTheStreamedBody) {
    World world;
    TempDir dir;
    auto c = client();
    const std::string asset = "https://resources.download.minecraft.net/ab/";  // no mirror
    // The opening of an HTML page split over pieces, and a body that only looks like one.
    auto pieces = [](std::vector<std::string> list) {
        return [list = std::move(list), at = std::size_t{0}]() mutable -> std::optional<std::string> {
            if (at == list.size()) return std::nullopt;
            return list[at++];
        };
    };
    world.route("resources.download.minecraft.net", "GET", "/ab/split-page", [&](const WorldRequest&) {
        return WorldReply{.stream = pieces({"<!DOC", "TYPE", " html><p>gone</p>"})};
    });
    world.route("resources.download.minecraft.net", "GET", "/ab/short-page", [&](const WorldRequest&) {
        return WorldReply{.stream = pieces({"<ht", "ml"})};
    });
    world.route("resources.download.minecraft.net", "GET", "/ab/not-a-page", [&](const WorldRequest&) {
        return WorldReply{.stream = pieces({"<HTML", " is fine"})};
    });
    // A body without end: cut off as soon as it passes the expected size.
    world.route("resources.download.minecraft.net", "GET", "/ab/endless", [](const WorldRequest&) {
        return WorldReply{.stream = [] { return std::optional<std::string>(std::string(64 << 10, 'e')); }};
    });
    world.serve_bytes("resources.download.minecraft.net", "/ab/seven", "7 bytes");

    struct Case {
        std::string path;
        DownloadLimits limits;
        std::string error;  // after "Download failed for <address>: "
    };
    const Case cases[] = {
        {"split-page", {}, "Received HTML error page instead of binary resource"},
        {"short-page", {}, "Received HTML error page instead of binary resource"},
        {"endless", {.size = 1000000}, "size mismatch: expected 1000000 bytes, got more"},
        // Without a size, the cap ends it.
        {"endless", {.max_size = 1 << 20}, "response body larger than 1048576 bytes"},
        {"seven", {.size = 8}, "size mismatch: expected 8 bytes, got 7"},
        {"not-a-page", {.size = 13}, ""},
    };
    for (const auto& k : cases) {
        write_file(dir / "x.jar", "old");
        auto r = download_file(c, asset + k.path, dir / "x.jar", std::nullopt, k.limits);
        EXPECT_EQ(error_text(r), k.error.empty() ? "" : "Download failed for " + asset + k.path + ": " + k.error) << k.path;
        EXPECT_EQ(read_file(dir / "x.jar"), k.error.empty() ? "<HTML is fine" : "old") << k.path;
        EXPECT_TRUE(temp_files_in(dir.path()).empty()) << k.path;
    }
}

// A listed size is outside input as well: past the cap, nothing is asked for.
TEST(DownloadFile, AListedSizePastTheCapSendsNothing) {
    World world;
    world.serve_mirrored(kUrl, "7 bytes");
    TempDir dir;
    auto c = client();
    auto r = download_file(c, kUrl, dir / "x.jar", std::nullopt, {.size = 8, .max_size = 7});
    EXPECT_EQ(error_text(r), "Download failed for " + kUrl + ": size of 8 bytes is over the cap of 7 bytes");
    EXPECT_TRUE(world.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "x.jar"));
    EXPECT_TRUE(download_file(c, kUrl, dir / "x.jar", std::nullopt, {.size = 7, .max_size = 7}));
}

// A full disk (a file-size limit stands in for it) fails with the file and the address in the text and
// leaves neither a part file nor a changed destination.
TEST(DownloadFile, AFullDiskNamesTheFileAndTheAddress) {
    World world;
    world.serve_mirrored(kUrl, std::string(300000, 'b'));
    TempDir dir;
    std::filesystem::create_directories(dir / "mods");
    write_file(dir / "mods/big.jar", "old");
    auto c = client();
    Result<std::uint64_t> r;
    {
        FileSizeLimit full(100000);
        r = download_file(c, kUrl, dir / "mods/big.jar", std::nullopt);
    }
    EXPECT_EQ(error_text(r), "Download failed for " + kUrl + ": cannot write " + (dir / "mods/big.jar").string() + ": " +
                                 std::generic_category().message(EFBIG));
    EXPECT_EQ(read_file(dir / "mods/big.jar"), "old");
    EXPECT_TRUE(temp_files_in(dir.path()).empty());
    // The disk is ours: the direct address is not asked after the mirror.
    EXPECT_EQ(world.requests().size(), 1u);
}

// Whatever stands at the destination's name with ".part" added (here a link to a file of the player's)
// is not the download's part file and stays as it is.
TEST(DownloadFile, WhatStandsAtThePlainPartNameIsLeftAlone) {
    World world;
    world.serve_mirrored(kUrl, "the jar");
    TempDir dir;
    write_file(dir / "precious.txt", "mine");
    std::filesystem::create_directories(dir / "libs");
    std::filesystem::create_symlink(dir / "precious.txt", dir / "libs/x.jar.part");
    auto c = client();
    ASSERT_TRUE(download_file(c, kUrl, dir / "libs/x.jar", std::nullopt));
    EXPECT_EQ(read_file(dir / "precious.txt"), "mine");
    EXPECT_EQ(read_file(dir / "libs/x.jar"), "the jar");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "libs/x.jar.part"));
    EXPECT_TRUE(temp_files_in(dir.path()).empty());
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
