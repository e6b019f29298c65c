// The test build's override: a host outside the map never reaches the network.
#include <gtest/gtest.h>

#include "net/http_client.h"
#include "net/transport_override.h"

TEST(TransportOverride, RefusesUnmappedHosts) {
    set_transport_override({.hosts = {{"cdn.velmoran.net", 1}}, .ca_file = "/nonexistent", .timeout_scale = 1.0});
    auto client = HttpClient::make({});
    ASSERT_TRUE(client);
    auto r = client->send({.url = "https://example.org/x"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "transport override: host not mapped: example.org");
    clear_transport_override();
}
