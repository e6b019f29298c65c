/*
 * Pins the content security policy and the way page_policy adds script hashes to it. It also pins
 * the media types given to served keys, the identity and window settings from build_app_context,
 * semantic version parsing, and run_on_large_stack.
 */
#include "shell/content_policy.h"

#include <gtest/gtest.h>

#include "shell/app_context.h"

TEST(ContentPolicy, IsExactlyTheLauncherPolicy) {
    EXPECT_EQ(content_security_policy(),
              "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
              "font-src 'self' data:; media-src 'self' data: blob:");
    EXPECT_EQ(page_policy({}), content_security_policy());
    // Hashes go after 'self' in the given order under a new script-src directive; an empty list
    // leaves the policy untouched.
    EXPECT_EQ(page_policy({"'sha256-a'", "'sha256-b'"}),
              content_security_policy() + "; script-src 'self' 'sha256-a' 'sha256-b'");
}

TEST(ContentPolicy, MediaTypesForServedFiles) {
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html; charset=utf-8"}, {"/assets/index-x.js", "text/javascript"},
        {"/assets/index-x.css", "text/css"},         {"/assets/inter-400.woff2", "font/woff2"},
        {"/a.webm", "video/webm"},                   {"/noext", "application/octet-stream"},
        {"/a.js.map.bin", "application/octet-stream"},
    };
    // The type follows the last extension only: "/a.js.map.bin" ends in .bin and falls back to
    // octet-stream, as does a key with no extension.
    for (auto [key, type] : cases) EXPECT_EQ(mime_type_for(key), type) << key;
}

TEST(AppContext, HoldsTheIdentityAndTheWindow) {
    // An empty set of page assets is enough to build the context.
    AppContext ctx = build_app_context(PageAssets{});
    EXPECT_EQ(ctx.product_name, "Velmoran Launcher");
    EXPECT_EQ(ctx.identifier, "community.velmoran.launcher");
    EXPECT_EQ(ctx.package.version.major, 1);
    EXPECT_EQ(ctx.package.version.minor, 5);
    EXPECT_EQ(ctx.package.version.patch, 4);
    EXPECT_EQ(ctx.window.label, "main");
    EXPECT_EQ(ctx.window.width, 1280);
    EXPECT_EQ(ctx.window.min_height, 600);
    EXPECT_FALSE(ctx.window.decorated);
    EXPECT_EQ(ctx.content_security_policy, content_security_policy());
}

TEST(AppContext, ParsesSemanticVersions) {
    auto full = parse_semver("10.0.3-rc.1+b7");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->major, 10);
    EXPECT_EQ(full->pre_release, "rc.1");
    EXPECT_EQ(full->build, "b7");
    // Refused: missing or extra numeric parts, a leading zero, a non-number, an empty pre-release
    // or build after its separator, a leading sign, and an empty part.
    for (const char* bad : {"", "1.5", "1.5.4.0", "01.5.4", "1.5.x", "1.5.4-", "1.5.4+", "-1.5.4", "1..4"})
        EXPECT_FALSE(parse_semver(bad)) << bad;
}

TEST(AppContext, RunsTheBuildOnALargeStack) {
    // A 6 MiB frame would overflow the default 2 MiB thread stack.
    std::size_t used = 0;
    run_on_large_stack([&] {
        // volatile keeps the array from being dropped, and writing its first and last byte makes
        // the code really use the whole frame.
        volatile char big[6u << 20];
        big[0] = 1;
        big[sizeof big - 1] = 2;
        used = sizeof big;
    });
    EXPECT_EQ(used, 6u << 20);
}
