// The request API against the world: what goes on the wire and what comes back.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "core/constants.h"
#include "net/http_client.h"
#include "net/transport_override.h"
#include "world/certificates.h"
#include "world/world.h"
#include "support/temp_dir.h"

using namespace std::chrono_literals;

namespace {
HttpClient client(ClientOptions o = {.request_timeout = 10s, .connect_timeout = 5s}) {
    return HttpClient::make(o).value();
}
}  // namespace

// A world's port is its own: a second socket that asks to share it (as another test program's world
// would) is refused, so no Play's download ever reaches the wrong world.
TEST(TestWorld, NoOtherSocketSharesItsPort) {
    World world;
    const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(other, 0);
    const int yes = 1;
    ASSERT_EQ(::setsockopt(other, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes), 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(world.port()));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int bound = ::bind(other, reinterpret_cast<const sockaddr*>(&at), sizeof at);
    const int error = errno;
    ::close(other);
    EXPECT_EQ(bound, -1);
    EXPECT_EQ(error, EADDRINUSE);
}

TEST(HttpClient, WhatGoesOnTheWire) {
    World world;
    world.route("velmoran.net", "POST", "/api/auth/login", [](const WorldRequest& r) {
        return WorldReply::json(201, r.body);
    });
    world.route("cdn.velmoran.net", "GET", "/launcher/version.json", [](const WorldRequest&) {
        WorldReply reply = WorldReply::bytes("0123456789");
        reply.headers.emplace_back("X-Skin-Model", "slim");
        return reply;
    });
    auto c = client();

    std::string big(5000, 'x');  // over 1 KiB: no "Expect: 100-continue" round trip
    auto post = c.send(HttpRequest::post_json("https://velmoran.net/api/auth/login", R"({"a":")" + big + R"("})"));
    ASSERT_TRUE(post) << post.error();
    EXPECT_EQ(post->status, 201);
    EXPECT_EQ(post->body, R"({"a":")" + big + R"("})");

    auto head = c.send({.method = HttpRequest::Method::Head, .url = "https://cdn.velmoran.net/launcher/version.json"});
    ASSERT_TRUE(head) << head.error();
    EXPECT_EQ(head->header("content-length"), "10");
    EXPECT_EQ(head->header("X-SKIN-MODEL"), "slim");
    EXPECT_EQ(head->body, "");

    auto get = c.send({.url = "https://cdn.velmoran.net/launcher/version.json?t=5", .user_agent = true});
    ASSERT_TRUE(get);
    EXPECT_EQ(get->body, "0123456789");

    auto log = world.requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].header("Content-Type"), "application/json");
    EXPECT_EQ(log[0].header("Expect"), std::nullopt);
    EXPECT_EQ(log[0].header("User-Agent"), std::nullopt);  // only where asked
    EXPECT_EQ(log[1].method, "HEAD");
    EXPECT_EQ(log[2].query, "t=5");
    EXPECT_EQ(log[2].header("User-Agent"), "VelmoranLauncher/1.0");
    for (const auto& r : log) {
        EXPECT_EQ(r.version, "HTTP/1.1");
        EXPECT_EQ(r.header("Accept-Encoding"), std::nullopt);  // bodies are hashed as sent
    }
    // One kept-alive connection per host.
    EXPECT_EQ(log[1].remote_port, log[2].remote_port);
    EXPECT_NE(log[0].remote_port, log[1].remote_port);
    EXPECT_EQ(c.connections_opened(), 2);
}

TEST(HttpClient, RedirectsOnlyToHttps) {
    World world;
    world.serve_bytes("api.adoptium.net", "/target", "runtime");
    world.route("api.adoptium.net", "GET", "/to-https", [](const WorldRequest&) {
        return WorldReply::redirect(302, "https://api.adoptium.net/target");
    });
    world.route("api.adoptium.net", "GET", "/to-http", [](const WorldRequest&) {
        return WorldReply::redirect(302, "http://api.adoptium.net/target");
    });
    world.route("api.adoptium.net", "GET", "/to-outside", [](const WorldRequest&) {
        return WorldReply::redirect(302, "https://example.org/target");
    });
    auto c = client();
    auto ok = c.send({.url = "https://api.adoptium.net/to-https"});
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->body, "runtime");
    EXPECT_EQ(ok->effective_url, "https://api.adoptium.net/target");
    // Told in the player's words, not libcurl's.
    auto plain = c.send({.url = "https://api.adoptium.net/to-http"});
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error(), "Сервер перенаправил запрос на незащищённый адрес (http://api.adoptium.net/target). "
                             "Переход отклонён: файлы и данные передаются только по защищённому соединению (HTTPS).");
    EXPECT_EQ(c.last_failure(), HttpFailure::RedirectRefused);
    // A redirect to a host outside the world is refused without leaving the machine.
    EXPECT_FALSE(c.send({.url = "https://api.adoptium.net/to-outside"}));
    std::vector<std::string> paths;
    for (const auto& r : world.requests()) paths.push_back(r.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/to-https", "/target", "/to-http", "/to-outside"}));
}

TEST(HttpClient, CertificatesAreChecked) {
    World world;
    world.serve_bytes("cdn.velmoran.net", "/x", "x");
    // A CA that did not sign the world's certificate.
    TempDir dir;
    auto other = make_test_certificates({"cdn.velmoran.net"});
    write_file(dir / "other.pem", to_pem(other.ca.get()));
    set_transport_override({.hosts = {{"cdn.velmoran.net", world.port()}}, .ca_file = dir / "other.pem"});
    auto c = client();
    EXPECT_FALSE(c.send({.url = "https://cdn.velmoran.net/x"}));
    world.install_transport();
    EXPECT_TRUE(c.send({.url = "https://cdn.velmoran.net/x"}));
}

TEST(HttpClient, FaultsReachTheCaller) {
    World world;
    world.serve_bytes("cdn.velmoran.net", "/slow", "slow");
    world.serve_bytes("cdn.velmoran.net", "/cut", std::string(100000, 'c'));
    world.fault("cdn.velmoran.net", "/slow", {.delay = 12000ms});
    world.fault("cdn.velmoran.net", "/cut", {.drop_after = 1000});
    world.fault("cdn.velmoran.net", "/flaky", {.fail_times = 2, .fail_status = 503});
    world.serve_bytes("cdn.velmoran.net", "/flaky", "ok");

    // 10 s, the floor: the reply after 12 s is too late.
    auto c = client({.request_timeout = 10s, .connect_timeout = 10s});
    EXPECT_FALSE(c.send({.url = "https://cdn.velmoran.net/slow"}));
    auto cut = c.send({.url = "https://cdn.velmoran.net/cut"});
    EXPECT_FALSE(cut);
    std::vector<long> statuses;
    for (int i = 0; i < 3; ++i) statuses.push_back(c.send({.url = "https://cdn.velmoran.net/flaky"}).value().status);
    EXPECT_EQ(statuses, (std::vector<long>{503, 503, 200}));
}

// A server that keeps sending, but slowly, passes the low-speed limit; the ceiling still ends it.
TEST(HttpClient, ACrawlingTransferEndsAtItsCeiling) {
    World world(0.01);  // the 5-minute ceiling becomes the 10 s floor
    world.route("cdn.velmoran.net", "GET", "/crawl", [](const WorldRequest&) {
        return WorldReply{.stream = [] {
            std::this_thread::sleep_for(200ms);
            return std::optional<std::string>(std::string(512, 'c'));  // 2.5 KiB/s
        }};
    });
    auto c = client({.connect_timeout = 10s, .low_speed_bytes = 1024, .low_speed_time = 60s,
                     .floor_bytes_per_second = 16 * 1024, .min_transfer_time = 300s});
    std::uint64_t received = 0;
    // 1 MiB takes 64 s at the floor speed: the 5-minute minimum holds.
    auto r = c.send_to({.url = "https://cdn.velmoran.net/crawl", .expected_size = 1u << 20}, [&](std::string_view piece) {
        received += piece.size();
        return Status{};
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(c.last_failure(), HttpFailure::TooSlow);
    EXPECT_EQ(r.error(), "transfer too slow: not finished within 10 s");
    EXPECT_GT(received, 0u);
}

// Headers the caller set (a bearer token) stay with the server they were meant for.
TEST(HttpClient, ARequestsOwnHeadersDoNotFollowARedirectToAnotherHost) {
    World world;
    const std::string other(velmoran::kLibrariesHost);
    world.route("cdn.velmoran.net", "GET", "/near", [](const WorldRequest&) {
        return WorldReply::redirect(302, "https://cdn.velmoran.net/landing");
    });
    world.route("cdn.velmoran.net", "GET", "/away", [other](const WorldRequest&) {
        return WorldReply::redirect(302, "https://" + other + "/hop");
    });
    // Away and back again: what was dropped stays dropped.
    world.route(other, "GET", "/hop", [](const WorldRequest&) {
        return WorldReply::redirect(302, "https://cdn.velmoran.net/landing");
    });
    world.route("cdn.velmoran.net", "POST", "/post-away", [other](const WorldRequest&) {
        return WorldReply::redirect(307, "https://" + other + "/landing");
    });
    world.serve_bytes("cdn.velmoran.net", "/landing", "here");
    world.serve_bytes(other, "/landing", "there");
    world.route(other, "POST", "/landing", [](const WorldRequest& r) { return WorldReply::json(200, r.body); });

    auto c = client();
    const std::vector<std::pair<std::string, std::string>> own{{"Authorization", "Bearer secret"}, {"X-Session", "s-1"}};
    struct Case {
        const char* what;
        HttpRequest request;
        std::vector<std::string> hosts;       // of every hop, in order
        std::vector<bool> carried;            // whether that hop had the caller's headers
    };
    HttpRequest post = HttpRequest::post_json("https://cdn.velmoran.net/post-away", R"({"a":1})");
    post.headers.insert(post.headers.end(), own.begin(), own.end());
    const Case cases[] = {
        {"same host", {.url = "https://cdn.velmoran.net/near", .headers = own},
         {"cdn.velmoran.net", "cdn.velmoran.net"}, {true, true}},
        {"another host and back", {.url = "https://cdn.velmoran.net/away", .headers = own},
         {"cdn.velmoran.net", other, "cdn.velmoran.net"}, {true, false, false}},
        {"a body to another host", post, {"cdn.velmoran.net", other}, {true, false}},
    };
    for (const auto& step : cases) {
        world.clear_requests();
        auto r = c.send(step.request);
        ASSERT_TRUE(r) << step.what << ": " << r.error();
        EXPECT_EQ(r->status, 200) << step.what;
        const auto log = world.requests();
        ASSERT_EQ(log.size(), step.hosts.size()) << step.what;
        for (std::size_t i = 0; i < log.size(); ++i) {
            EXPECT_EQ(log[i].host, step.hosts[i]) << step.what << ", hop " << i;
            const bool has_auth = log[i].header("Authorization").has_value();
            const bool has_session = log[i].header("X-Session").has_value();
            EXPECT_EQ(has_auth, step.carried[i]) << step.what << ", hop " << i;
            EXPECT_EQ(has_session, step.carried[i]) << step.what << ", hop " << i;
        }
    }
    // The body crossed with its type: the other host read it as JSON.
    const auto log = world.requests();
    EXPECT_EQ(log.back().header("Content-Type"), "application/json");
    EXPECT_EQ(log.back().body, R"({"a":1})");
}

// The server's Content-Length does not set the ceiling: 10^15 bytes would have bought decades.
TEST(HttpClient, AnAnnouncedLengthDoesNotRaiseTheCeiling) {
    World world(0.01);
    world.route("cdn.velmoran.net", "GET", "/crawl", [](const WorldRequest&) {
        WorldReply reply;
        reply.length = 1'000'000'000'000'000ull;
        reply.stream = [] {
            std::this_thread::sleep_for(200ms);
            return std::optional<std::string>(std::string(512, 'c'));  // 2.5 KiB/s
        };
        return reply;
    });
    // Without a size or cap of its own the body counts as kUnknownTransferSize: 128 s at 1 MiB/s,
    // scaled to the 10 s floor. The request time-out (20 s scaled) only stops a ceiling that failed.
    auto c = client({.request_timeout = 2000s, .connect_timeout = 10s, .low_speed_bytes = 1024, .low_speed_time = 60s,
                     .floor_bytes_per_second = 1u << 20, .min_transfer_time = 1s});
    auto r = c.send_to({.url = "https://cdn.velmoran.net/crawl"}, [](std::string_view) { return Status{}; });
    ASSERT_FALSE(r);
    EXPECT_EQ(c.last_failure(), HttpFailure::TooSlow) << r.error();
    EXPECT_EQ(r.error(), "transfer too slow: not finished within 10 s");
}
