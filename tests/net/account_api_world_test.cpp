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
    World world(0.02);  // the 15 s request limit becomes the 3 s floor
    AccountServer account(world);
    world.fault("velmoran.net", "/api/auth/launch", {.delay = 6000ms});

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
