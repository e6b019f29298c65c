// http_json against the world: the address, what goes on the wire, every kind of reply, and the retry
// rule (repeat only what never left).
#include <gtest/gtest.h>

#include "closing_listener.h"
#include "net/account_api.h"
#include "net/transport_override.h"
#include "world/account_routes.h"
#include "world/world.h"

using namespace std::chrono_literals;

namespace {

// Points the account host at a listener that drops every connection before the handshake ends.
void send_account_host_to(const World& world, const ClosingListener& listener) {
    set_transport_override({.hosts = {{"velmoran.net", listener.port()}}, .ca_file = world.ca_file(),
                            .timeout_scale = 0.1});
}

}  // namespace

TEST(HttpJson, PostsTheBodyAsIsToTheApiAddress) {
    World world(0.1);
    AccountServer account(world);
    account.answer("auth/login", [](const WorldRequest& r) { return WorldReply::json(200, r.body); });

    const std::string body = R"({"hwid":"h","nick":"N","password":" p "})";
    for (const char* base : {"https://velmoran.net", "https://velmoran.net/", "https://velmoran.net///"}) {
        auto reply = http_json(base, "auth/login", body);
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ(dump_compact(*reply), body);
    }
    const auto seen = account.requests("auth/login");
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& r : seen) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.query, "");
        EXPECT_EQ(r.body, body);
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        EXPECT_EQ(r.header("User-Agent"), std::nullopt);
    }
}

TEST(HttpJson, ReplyBodyDecidesWhateverTheStatus) {
    World world(0.1);
    AccountServer account(world);
    struct Case {
        WorldReply reply;
        std::string expected;  // the value written compactly, or the error text
    };
    const Case cases[] = {
        {WorldReply::json(200, R"({"ok":true,"nick":"N"})"), R"({"ok":true,"nick":"N"})"},
        {WorldReply::json(401, R"({"ok":false,"error":"Неверный пароль"})"), R"({"ok":false,"error":"Неверный пароль"})"},
        {WorldReply::json(500, "[1, 2]"), "[1,2]"},
        {WorldReply{502, "<html><body>Bad Gateway</body></html>", "text/html", {}}, "Некорректный ответ сервера."},
        {WorldReply::json(200, ""), "Некорректный ответ сервера."},
        {WorldReply::json(200, R"({"ok":true} trailing)"), "Некорректный ответ сервера."},
    };
    for (const auto& c : cases) {
        account.answer("auth/validate", c.reply);
        auto reply = http_json("https://velmoran.net", "auth/validate", R"({"token":"t"})");
        EXPECT_EQ(reply ? dump_compact(*reply) : reply.error(), c.expected) << c.reply.body;
    }
    // A reply of any kind is final: one request per call.
    EXPECT_EQ(account.requests("auth/validate").size(), std::size(cases));
}

TEST(HttpJson, ARequestThatNeverLeftIsRepeatedOnceAfterAPause) {
    World world;
    ClosingListener listener;
    send_account_host_to(world, listener);

    auto reply = http_json("https://velmoran.net", "auth/register", R"({"nick":"N","password":"secret-pw"})");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "Сервер авторизации недоступен. Проверьте интернет или антивирус.");
    const auto accepted = listener.accepted();
    ASSERT_EQ(accepted.size(), 2u);
    EXPECT_GE(accepted[1] - accepted[0], 500ms);
}

TEST(HttpJson, ATimeOutAfterSendingIsFinal) {
    World world(0.02);  // the 15 s request limit becomes the 10 s floor
    AccountServer account(world);
    world.fault("velmoran.net", "/api/auth/launch", {.delay = 12000ms});

    auto reply = http_json("https://velmoran.net", "auth/launch", R"({"token":"t"})");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "Сервер авторизации недоступен. Проверьте интернет или антивирус.");
    // The server may have issued a grant already: a second request could issue another.
    EXPECT_EQ(account.requests("auth/launch").size(), 1u);
}

TEST(HttpJson, AnAddressTheClientRefusesIsUnreachable) {
    World world(0.1);
    for (const char* base : {"https://elsewhere.example", "not an address", ""}) {
        auto reply = http_json(base, "auth/login", "{}");
        EXPECT_EQ(reply ? dump_compact(*reply) : reply.error(),
                  "Сервер авторизации недоступен. Проверьте интернет или антивирус.")
            << base;
    }
    EXPECT_TRUE(world.requests().empty());
}

// A body with the token or the password follows redirects on the account server only: the second host
// of the world never sees a request, while a move inside the server is followed with the body.
TEST(HttpJson, CredentialsNeverFollowARedirectOffTheirHost) {
    World world(0.1);
    AccountServer account(world);
    account.answer("auth/validate", WorldReply::redirect(307, "https://cdn.velmoran.net/api/auth/validate"));
    account.answer("auth/launch", WorldReply::redirect(308, "https://velmoran.net:8443/api/auth/launch"));
    account.answer("auth/login", WorldReply::redirect(307, "/api/auth/login-v2"));
    world.route("velmoran.net", "POST", "/api/auth/login-v2", [](const WorldRequest& r) { return WorldReply::json(200, r.body); });

    for (const char* path : {"auth/validate", "auth/launch"}) {
        auto reply = http_json("https://velmoran.net", path, R"({"token":"secret-token"})");
        ASSERT_FALSE(reply) << path;
        EXPECT_TRUE(reply.error().starts_with("Сервер перенаправил запрос с данными входа на другой сервер (")) << reply.error();
    }
    auto moved = http_json("https://velmoran.net", "auth/login", R"({"nick":"N","password":"pw"})");
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(dump_compact(*moved), R"({"nick":"N","password":"pw"})");

    for (const auto& r : world.requests()) {
        EXPECT_EQ(r.host, "velmoran.net") << r.path;
        EXPECT_EQ(r.method, "POST") << r.path;
    }
    EXPECT_EQ(world.requests().size(), 4u);
}

// A reply without end is cut at the cap and read as no reply of this API.
TEST(HttpJson, AnEndlessReplyEndsAtTheCap) {
    World world(0.5);
    AccountServer account(world);
    account.answer("auth/validate", [](const WorldRequest&) {
        return WorldReply{.stream = [] { return std::optional<std::string>(std::string(64 << 10, ' ')); }};
    });
    auto reply = http_json("https://velmoran.net", "auth/validate", R"({"token":"t"})");
    EXPECT_EQ(reply ? dump_compact(*reply) : reply.error(), "Некорректный ответ сервера.");
}
