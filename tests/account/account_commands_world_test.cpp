// The four account commands against the account server of the world: what they send, what they reply,
// what they store in memory and in "launcher.json".
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "net/closing_listener.h"
#include "core/records_json.h"
#include "core/store_file.h"
#include "net/account_api.h"
#include "account/account_commands.h"
#include "personal/personal_commands.h"
#include "net/transport_override.h"
#include "support/file_size_limit.h"
#include "support/test_app.h"
#include "world/account_routes.h"
#include "world/world.h"

using namespace std::chrono_literals;

namespace {

// The exact reply text for an unreachable account server. It is compared as a whole, so nothing
// extra can be appended to it unnoticed.
const char* const kUnreachable = "Сервер авторизации недоступен. Проверьте интернет или антивирус.";

}  // namespace

// Each test gets a fresh World with its account server and a started TestApp; state points at the
// AppState returned by t.start().
class AccountCommands : public ::testing::Test {
protected:
    World world{0.1};
    AccountServer account{world};
    TestApp t;
    AppState* state = nullptr;

    void SetUp() override { state = &t.start(); }

    // Writes only into the locked in-memory store. Tests that need the file to match call
    // save_store afterwards.
    void seed_session(const AuthState& session, const std::string& nickname) {
        auto store = state->store.lock();
        store->auth = session;
        store->settings.nickname = nickname;
    }
    StoreShape in_memory() { return *state->store.lock(); }
    // Reads launcher.json as it is right now. A parse failure is reported by EXPECT_TRUE and
    // yields an empty StoreShape, so the comparisons that follow fail rather than crash.
    StoreShape on_disk() const {
        auto read = read_store_shape(read_file(t.store_file()));
        EXPECT_TRUE(read) << read.error();
        return read.value_or(StoreShape{});
    }
    // A success is shown as compact JSON and an error as "error: " plus its message, so one string
    // comparison covers both outcomes.
    std::string reply_text(const Result<Json>& r) const { return r ? dump_compact(*r) : "error: " + r.error(); }
    // Points the account host at a port that drops every connection.
    void make_unreachable(const ClosingListener& listener) const {
        // The listener's port closes every connection it accepts, so any request to velmoran.net
        // fails after it connects.
        set_transport_override({.hosts = {{"velmoran.net", listener.port()}}, .ca_file = world.ca_file(),
                                .timeout_scale = 0.1});
    }
};

TEST_F(AccountCommands, LoginStoresTheSessionTheServerAnswers) {
    // It starts as a value no real session holds, so the later check fails if the handler never
    // ran.
    AuthState seen_during_request{"unset", "", ""};
    account.answer("auth/login", [this, &seen_during_request](const WorldRequest&) {
        // The store lock is free while the request runs: a command holding it would stall here.
        seen_during_request = in_memory().auth.value_or(AuthState{});
        // rank is an extra field; the expected reply shows it does not reach the auth object.
        return WorldReply::json(200, R"({"ok":true,"token":"tok-7","nick":"PLAYER","uuid":"u-7","rank":3})");
    });

    // Unicode blanks around the nick go; the password's own blanks stay.
    auto r = auth_login(t.app, *state, "\u00a0 Player\u3000", "  two words  ");
    EXPECT_EQ(reply_text(r), R"({"ok":true,"auth":{"token":"tok-7","nick":"PLAYER","uuid":"u-7"}})");

    const auto sent = account.requests("auth/login");
    ASSERT_EQ(sent.size(), 1u);
    // The nick goes out trimmed and the password untouched, and the body carries the machine
    // fingerprint under "hwid".
    EXPECT_EQ(sent[0].body,
              R"({"hwid":")" + machine_fingerprint() + R"(","nick":"Player","password":"  two words  "})");
    // An empty AuthState means in_memory() succeeded while the request was in flight and saw no
    // session yet, so no command held the lock across the request.
    EXPECT_EQ(seen_during_request, AuthState{});

    const AuthState expected{"tok-7", "PLAYER", "u-7"};
    // The same expectations apply to the memory copy and to the file, which shows the login saved
    // what it took.
    for (const StoreShape& store : {in_memory(), on_disk()}) {
        EXPECT_EQ(store.auth, expected);
        EXPECT_EQ(store.settings.nickname, "PLAYER");  // the server's spelling, not the typed one
    }
}

TEST_F(AccountCommands, RegisterSignsInLikeALogin) {
    // A session is seeded first, so the test shows register replacing it.
    seed_session({"old-token", "Old", "u-old"}, "Old");
    auto r = auth_register(t.app, *state, " Новичок ", "pw");
    // token-1, Player and uuid-1 are what the world answers when no reply was set for the route.
    EXPECT_EQ(reply_text(r), R"({"ok":true,"auth":{"token":"token-1","nick":"Player","uuid":"uuid-1"}})");

    const auto sent = account.requests("auth/register");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, R"({"nick":"Новичок","password":"pw"})");
    // Register signs in by itself; no login request follows it.
    EXPECT_TRUE(account.requests("auth/login").empty());
    EXPECT_EQ(on_disk().auth, (AuthState{"token-1", "Player", "uuid-1"}));
    EXPECT_EQ(on_disk().settings.nickname, "Player");
}

TEST_F(AccountCommands, OkAloneSignsInWithAnEmptySession) {
    seed_session({"old-token", "Old", "u-old"}, "Old");
    // An ok reply without token, nick or uuid still counts as success, and its empty strings
    // become the session and the nickname.
    account.answer("auth/login", WorldReply::json(200, R"({"ok":true})"));
    auto r = auth_login(t.app, *state, "Player", "pw");
    EXPECT_EQ(reply_text(r), R"({"ok":true,"auth":{"token":"","nick":"","uuid":""}})");
    EXPECT_EQ(in_memory().auth, AuthState{});
    EXPECT_EQ(in_memory().settings.nickname, "");
}

TEST_F(AccountCommands, FailedSignInsReplyTheReasonAndKeepTheSession) {
    struct Case {
        WorldReply reply;
        std::string login_error;
        std::string register_error;
    };
    // Each case gives the reply both routes send, then the errors login and register return. A
    // string error passes through, even an empty one. A missing or non-string error, an ok that is
    // not exactly true, or a body that is not an object falls back to each route's own default
    // text. A non-JSON body gets the bad-response text.
    const Case cases[] = {
        {WorldReply::json(401, R"({"ok":false,"error":"Аккаунт заблокирован"})"), "Аккаунт заблокирован",
         "Аккаунт заблокирован"},
        {WorldReply::json(200, R"({"ok":false})"), "Неверный ник или пароль.", "Не удалось зарегистрироваться."},
        {WorldReply::json(200, R"({"ok":false,"error":""})"), "", ""},
        {WorldReply::json(200, R"({"ok":false,"error":5})"), "Неверный ник или пароль.",
         "Не удалось зарегистрироваться."},
        {WorldReply::json(200, R"({"ok":1,"token":"t","nick":"N","uuid":"u"})"), "Неверный ник или пароль.",
         "Не удалось зарегистрироваться."},
        {WorldReply::json(200, R"({"ok":"true","token":"t"})"), "Неверный ник или пароль.",
         "Не удалось зарегистрироваться."},
        {WorldReply::json(200, R"(["ok"])"), "Неверный ник или пароль.", "Не удалось зарегистрироваться."},
        {WorldReply{502, "<html><body>Bad Gateway</body></html>", "text/html", {}}, "Некорректный ответ сервера.",
         "Некорректный ответ сервера."},
    };
    const AuthState kept{"old-token", "Old", "u-old"};
    seed_session(kept, "Old");
    for (const auto& c : cases) {
        account.answer("auth/login", c.reply);
        account.answer("auth/register", c.reply);
        // Dumping through Json makes the expected reply quote and escape the text exactly as the
        // command does.
        const Json login_error = c.login_error, register_error = c.register_error;
        EXPECT_EQ(reply_text(auth_login(t.app, *state, "Player", "secret-pw")),
                  R"({"ok":false,"error":)" + dump_compact(login_error) + "}")
            << c.reply.body;
        EXPECT_EQ(reply_text(auth_register(t.app, *state, "Player", "secret-pw")),
                  R"({"ok":false,"error":)" + dump_compact(register_error) + "}")
            << c.reply.body;
        // The seeded session and nickname survive every failed attempt, for login and register
        // alike.
        EXPECT_EQ(in_memory().auth, kept) << c.reply.body;
        EXPECT_EQ(in_memory().settings.nickname, "Old") << c.reply.body;
    }
}

TEST_F(AccountCommands, UnreachableServerAtSignIn) {
    ClosingListener listener;
    make_unreachable(listener);
    // The fixed text only: no password, fingerprint or address in it.
    EXPECT_EQ(reply_text(auth_login(t.app, *state, "Player", "secret-pw")),
              std::string(R"({"ok":false,"error":")") + kUnreachable + "\"}");
    // Exactly two connections reached the listener for this one sign-in.
    EXPECT_EQ(listener.accepted().size(), 2u);
    // The state started without a session and none was created.
    EXPECT_EQ(in_memory().auth, std::nullopt);
}

TEST_F(AccountCommands, RegisterTimedOutAfterSendingIsNotSentAgain) {
    world.install_transport(0.02);  // the 15 s limit becomes the 10 s floor
    // A 12 s delay is past the 10 s floor, so the request times out after it has already been
    // sent.
    world.fault("velmoran.net", "/api/auth/register", {.delay = 12000ms});
    EXPECT_EQ(reply_text(auth_register(t.app, *state, "Player", "pw")),
              std::string(R"({"ok":false,"error":")") + kUnreachable + "\"}");
    // The account may exist now; a second request would be told the nick is taken.
    EXPECT_EQ(account.requests("auth/register").size(), 1u);
}

TEST_F(AccountCommands, RestoreWithoutASessionSendsAndWritesNothing) {
    // With the file removed, any save would recreate it, so its absence afterwards shows nothing
    // was written.
    std::filesystem::remove(t.store_file());
    EXPECT_EQ(reply_text(auth_restore(t.app, *state)), "null");
    EXPECT_TRUE(world.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(t.store_file()));
}

TEST_F(AccountCommands, RestoreKeepsTheTokenAndTakesTheServersNickAndUuid) {
    seed_session({"tok-9", "old", "u-old"}, "old");
    account.answer("auth/validate",
                   WorldReply::json(200, R"({"ok":true,"token":"another","nick":"New","uuid":"u-new"})"));

    // The stored token is kept and the server's "another" ignored, while the nick and uuid come
    // from the server.
    EXPECT_EQ(reply_text(auth_restore(t.app, *state)), R"({"token":"tok-9","nick":"New","uuid":"u-new"})");
    const auto sent = account.requests("auth/validate");
    ASSERT_EQ(sent.size(), 1u);
    // Restore sends only the token.
    EXPECT_EQ(sent[0].body, R"({"token":"tok-9"})");
    for (const StoreShape& store : {in_memory(), on_disk()}) {
        EXPECT_EQ(store.auth, (AuthState{"tok-9", "New", "u-new"}));
        EXPECT_EQ(store.settings.nickname, "New");
    }
}

TEST_F(AccountCommands, RestoreSignsOutOnAnythingButSuccess) {
    // A refusal with a reason, an ok given as a string rather than true, and a non-JSON gateway
    // error each sign the player out.
    const WorldReply refusals[] = {
        WorldReply::json(401, R"({"ok":false,"error":"Сессия истекла"})"),
        WorldReply::json(200, R"({"ok":"true","nick":"N"})"),
        WorldReply{502, "<html>Bad Gateway</html>", "text/html", {}},
    };
    for (const auto& refusal : refusals) {
        seed_session({"tok-9", "old", "u-old"}, "old");
        account.answer("auth/validate", refusal);
        EXPECT_EQ(reply_text(auth_restore(t.app, *state)), "null") << refusal.body;
        EXPECT_EQ(in_memory().auth, std::nullopt) << refusal.body;
        EXPECT_EQ(on_disk().auth, std::nullopt) << refusal.body;
        // Signing out leaves the settings nickname as it was.
        EXPECT_EQ(in_memory().settings.nickname, "old");
    }
    // Each refusal cost exactly one validate request, so none was retried.
    EXPECT_EQ(account.requests("auth/validate").size(), std::size(refusals));

    // An unreachable server too: the session nobody confirmed is dropped.
    seed_session({"tok-9", "old", "u-old"}, "old");
    ClosingListener listener;
    make_unreachable(listener);
    EXPECT_EQ(reply_text(auth_restore(t.app, *state)), "null");
    // Two connections again. The session is cleared from the file even though the server never
    // answered.
    EXPECT_EQ(listener.accepted().size(), 2u);
    EXPECT_EQ(on_disk().auth, std::nullopt);
}

TEST_F(AccountCommands, RestoreThatChangesNothingWritesNothing) {
    // Hand-written (compact, not the launcher's own layout), so any rewrite would show.
    const AuthState session{"tok-9", AccountServer::kNick, AccountServer::kUuid};
    seed_session(session, AccountServer::kNick);
    StoreShape stored = in_memory();
    const std::string by_hand = dump_compact(record_to_json(stored));
    write_file(t.store_file(), by_hand);

    EXPECT_EQ(reply_text(auth_restore(t.app, *state)), R"({"token":"tok-9","nick":"Player","uuid":"uuid-1"})");
    EXPECT_EQ(read_file(t.store_file()), by_hand);
    EXPECT_EQ(in_memory(), stored);

    // Same on a full disk: the start is not refused over a save it needs not make.
    FileSizeLimit full_disk(8);
    EXPECT_EQ(reply_text(auth_restore(t.app, *state)), R"({"token":"tok-9","nick":"Player","uuid":"uuid-1"})");
    EXPECT_EQ(read_file(t.store_file()), by_hand);
}

TEST_F(AccountCommands, RestoreThatCannotBeSavedKeepsWhatTheServerSaidInMemory) {
    struct Case {
        WorldReply validate;
        std::optional<AuthState> kept;
        std::string nickname;
    };
    const Case cases[] = {
        // The server spells the nick anew: the session goes on with its spelling.
        {WorldReply::json(200, R"({"ok":true,"nick":"New","uuid":"u-new"})"), AuthState{"tok-9", "New", "u-new"},
         "New"},
        // The server refuses the token: signed out for this run; the file's token is sent again next start.
        {WorldReply::json(401, R"({"ok":false,"error":"Сессия истекла"})"), std::nullopt, "old"},
    };
    // A full disk: no save goes through, even for root. (A read-only store is the real-window test's.)
    for (const auto& c : cases) {
        seed_session({"tok-9", "old", "u-old"}, "old");
        // Saving first gives the file the seeded session, so before shows that the failed restore
        // left it untouched.
        ASSERT_TRUE(save_store(t.store_file(), in_memory()));
        const std::string before = read_file(t.store_file());
        account.answer("auth/validate", c.validate);
        {
            FileSizeLimit full_disk(8);
            // The reply is the save error with the EFBIG text, which is what a write past the size
            // limit reports.
            EXPECT_EQ(reply_text(auth_restore(t.app, *state)),
                      std::string("error: Не удалось сохранить настройки: ") + std::strerror(EFBIG));
        }
        // Memory holds what the server said even though the file could not take it.
        EXPECT_EQ(in_memory().auth, c.kept) << c.validate.body;
        EXPECT_EQ(in_memory().settings.nickname, c.nickname);
        EXPECT_EQ(read_file(t.store_file()), before) << c.validate.body;
    }
}

// A session longer than the store keeps is not taken, by a sign-in or a restore, in memory either:
// the store stays as it was and every later change still saves.
TEST_F(AccountCommands, ASessionPastTheStoresBoundsIsNotTaken) {
    // 65 characters, one more than the 64 the error message names.
    const std::string long_nick(65, 'N');
    seed_session({"tok-9", "old", "u-old"}, "old");
    ASSERT_TRUE(save_store(t.store_file(), in_memory()));
    const StoreShape before = in_memory();
    const std::string saved = read_file(t.store_file());

    account.answer("auth/login", WorldReply::json(200, R"({"ok":true,"token":"tok-7","nick":")" + long_nick +
                                                           R"(","uuid":"u-7"})"));
    // The over-long nick is refused before anything is stored.
    EXPECT_EQ(reply_text(auth_login(t.app, *state, "Player", "pw")), "error: Никнейм длиннее 64 символов");
    account.answer("auth/validate",
                   WorldReply::json(200, R"({"ok":true,"nick":"New","uuid":")" + std::string(65, 'u') + R"("})"));
    // A uuid of the same length is refused on restore in the same way.
    EXPECT_EQ(reply_text(auth_restore(t.app, *state)), "error: UUID игрока длиннее 64 символов");
    // Neither attempt changed memory or the file.
    EXPECT_EQ(in_memory(), before);
    EXPECT_EQ(read_file(t.store_file()), saved);
    // A later ordinary change still saves, so the refused sessions left nothing behind that blocks
    // writes.
    EXPECT_TRUE(update_store(*t.app, *state, [](StoreShape& s) { s.settings.jvmArgs = "-Xss2m"; }));
}

TEST_F(AccountCommands, LogoutTellsTheServerAndClearsTheSessionWhateverItAnswers) {
    // A success, a refusal with a reason and a plain 500; logout clears the session after each.
    const WorldReply answers[] = {
        WorldReply::json(200, R"({"ok":true})"),
        WorldReply::json(200, R"({"ok":false,"error":"Нет такой сессии"})"),
        WorldReply{500, "oops", "text/plain", {}},
    };
    for (const auto& answer : answers) {
        seed_session({"tok-3", "Player", "u-3"}, "Player");
        account.answer("auth/logout", answer);
        EXPECT_EQ(reply_text(auth_logout(t.app, *state)), "null");
        EXPECT_EQ(in_memory().auth, std::nullopt);
        EXPECT_EQ(on_disk().auth, std::nullopt);
    }
    const auto sent = account.requests("auth/logout");
    ASSERT_EQ(sent.size(), std::size(answers));
    // Each logout sent the token of the session it was clearing.
    for (const auto& r : sent) EXPECT_EQ(r.body, R"({"token":"tok-3"})");

    seed_session({"tok-3", "Player", "u-3"}, "Player");
    ClosingListener listener;
    make_unreachable(listener);
    // Even with the server unreachable, logout answers null and clears the saved session.
    EXPECT_EQ(reply_text(auth_logout(t.app, *state)), "null");
    EXPECT_EQ(on_disk().auth, std::nullopt);
}

TEST_F(AccountCommands, LogoutWithoutASessionSendsNothingButSaves) {
    std::filesystem::remove(t.store_file());
    EXPECT_EQ(reply_text(auth_logout(t.app, *state)), "null");
    EXPECT_TRUE(world.requests().empty());
    // The file was recreated although there was no session, so this logout saved.
    ASSERT_TRUE(std::filesystem::exists(t.store_file()));
    EXPECT_EQ(on_disk().auth, std::nullopt);
}

TEST_F(AccountCommands, ALookAlikeAccountHostNeverGetsThePassword) {
    // Each address differs from the account host only by a suffix, a user-info part, text run on
    // after the name, or plain http.
    for (const char* look_alike : {"https://velmoran.net.evil.example", "https://velmoran.net@evil.example",
                                   "https://velmoran.netevil.example", "http://velmoran.net"}) {
        world.clear_requests();
        // Setting a look-alike is accepted, but the stored authUrl comes back as the real host.
        auto settings = store_set_settings(t.app, *state, Json{{"authUrl", look_alike}});
        ASSERT_TRUE(settings) << settings.error();
        EXPECT_EQ((*settings)["authUrl"], "https://velmoran.net") << look_alike;

        // Passing fetch_site_skin makes the login also fetch the site skin, which is the second
        // request checked below.
        auto r = auth_login(t.app, *state, "Player", "secret-pw", fetch_site_skin);
        EXPECT_EQ(reply_text(r), R"({"ok":true,"auth":{"token":"token-1","nick":"Player","uuid":"uuid-1"}})");
        // The sign-in, then the site-skin fetch that follows it: both to the account server.
        const auto log = world.requests();
        ASSERT_EQ(log.size(), 2u) << look_alike;
        EXPECT_EQ(log[0].path, "/api/auth/login");
        EXPECT_EQ(log[1].path, "/api/profile/skin");
        // Whatever authUrl was set to, both requests went to velmoran.net.
        for (const auto& request : log) EXPECT_EQ(request.host, "velmoran.net") << look_alike;
    }
}
