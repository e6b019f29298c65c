#include <gtest/gtest.h>

#include <string>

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
