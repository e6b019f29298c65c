#include <gtest/gtest.h>

#include <string>

#include "net/fetch.h"
#include "net/http_client.h"
#include "world/world.h"

TEST(HttpBodyLimit, ABodyPastTheLimitFailsTheRequest) {
    World world;
    world.serve_bytes("cdn.velmoran.net", "/big.bin", std::string(100000, 'x'));

    auto limited = HttpClient::make({.max_body_bytes = 99999});
    auto over = limited->send({.url = "https://cdn.velmoran.net/big.bin"});
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), "response body larger than 99999 bytes");

    auto exact = HttpClient::make({.max_body_bytes = 100000});
    auto fits = exact->send({.url = "https://cdn.velmoran.net/big.bin"});
    ASSERT_TRUE(fits.has_value()) << fits.error();
    EXPECT_EQ(fits->body.size(), 100000u);
}

// A document without end stops growing at its cap, with a text that says so, on the mirror and on the
// direct address alike.
TEST(HttpBodyLimit, AnEndlessDocumentEndsAtItsCap) {
    World world;
    auto endless = [](const WorldRequest&) {
        return WorldReply{.stream = [] { return std::optional<std::string>(std::string(64 << 10, '[')); }};
    };
    world.route("launchermeta.mojang.com", "GET", "/mc/game/version_manifest_v2.json", endless);
    world.route("cdn.velmoran.net", "GET", "/proxy/mojang-meta/mc/game/version_manifest_v2.json", endless);
    auto doc = fetch_json("https://launchermeta.mojang.com/mc/game/version_manifest_v2.json", 1u << 20);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error(), "HTTP error: response body larger than 1048576 bytes");
    EXPECT_EQ(world.requests().size(), 2u);
}
