// The account commands. Each takes the store lock twice: once to copy what the request needs and once
// to store the outcome. The lock is never held across a request or the skin fetch, so the window and
// the launch thread are not stalled behind a slow account server.
#include "account/account_commands.h"

#include <utility>

#include "core/records_json.h"
#include "core/store_file.h"
#include "core/text.h"
#include "net/account_api.h"

namespace {

constexpr std::string_view kWrongNickOrPassword = "Неверный ник или пароль.";
constexpr std::string_view kRegistrationFailed = "Не удалось зарегистрироваться.";

struct Copied {
    std::string auth_url;
    std::optional<AuthState> session;
};

Copied copy_for_request(AppState& state) {
    auto store = state.store.lock();
    return {store->settings.authUrl, store->auth};
}

// A session that cannot be saved is not kept in memory either: a sign-out the file does not show would
// come back at the next start, and a sign-in it does not show would be lost then.
Status save_session(const AppHandle& app, AppState& state, std::optional<AuthState> session) {
    return update_store(*app, state, [&](StoreShape& store) {
        if (session) store.settings.nickname = session->nick;
        store.auth = std::move(session);
    });
}

// Stores a new session, then runs what follows a sign-in with the lock released (it may take the lock
// itself).
Status sign_in(const AppHandle& app, AppState& state, const std::string& auth_url, const AuthState& session,
               const AfterSignIn& after_sign_in) {
    if (auto saved = save_session(app, state, session); !saved) return saved;
    expect_store_unlocked(state);
    if (after_sign_in) after_sign_in(app, state, auth_url, session.nick);
    return {};
}

// The restore's outcome, kept in memory even when "launcher.json" cannot take it: the file still
// holds the same token, which the next start sends to the server again, so nothing the server did not
// vouch for comes back. A start on a full disk or a read-only store thus goes on with what the server
// said, and the failure is the command's reply for the page to show. An outcome that changes nothing
// writes nothing.
Status restore_outcome(const AppHandle& app, AppState& state, std::optional<AuthState> session) {
    auto store = state.store.lock();
    const bool nickname_kept = !session || store->settings.nickname == session->nick;
    if (store->auth == session && nickname_kept) return {};
    // A session past the store's bounds (a nick or an id longer than the store keeps) is not taken, in
    // memory either: every later save would refuse the store for it.
    StoreShape changed = *store;
    if (session) changed.settings.nickname = session->nick;
    changed.auth = std::move(session);
    if (auto broken = store_rule_error(changed)) return fail(std::move(*broken));
    *store = std::move(changed);
    return save_store_locked(*app, state, *store);
}

Json auth_result(bool ok, std::optional<AuthState> auth, std::optional<std::string> error) {
    return record_to_json(AuthResult{ok, std::move(auth), std::move(error)});
}

// Login and registration: one request, and on success the reply's session becomes the stored one.
Result<Json> sign_in_with(const AppHandle& app, AppState& state, const std::string& path, const std::string& body,
                          const std::string& auth_url, std::string_view default_error,
                          const AfterSignIn& after_sign_in) {
    expect_store_unlocked(state);
    auto reply = http_json(auth_url, path, body);
    if (!reply) return auth_result(false, std::nullopt, reply.error());
    AuthReply answer = read_auth_reply(*reply);
    if (!answer.ok) return auth_result(false, std::nullopt, answer.error.value_or(std::string(default_error)));
    AuthState session{std::move(answer.token), std::move(answer.nick), std::move(answer.uuid)};
    if (auto saved = sign_in(app, state, auth_url, session, after_sign_in); !saved) return fail(saved.error());
    return auth_result(true, std::move(session), std::nullopt);
}

}  // namespace

Result<Json> auth_login(const AppHandle& app, AppState& state, const std::string& nick, const std::string& password,
                        const AfterSignIn& after_sign_in) {
    const std::string auth_url = copy_for_request(state).auth_url;
    const LoginBody body{machine_fingerprint(), std::string(trim_ws(nick)), password};
    return sign_in_with(app, state, "auth/login", write_body(body), auth_url, kWrongNickOrPassword, after_sign_in);
}

Result<Json> auth_register(const AppHandle& app, AppState& state, const std::string& nick,
                           const std::string& password, const AfterSignIn& after_sign_in) {
    const std::string auth_url = copy_for_request(state).auth_url;
    const RegisterBody body{std::string(trim_ws(nick)), password};
    return sign_in_with(app, state, "auth/register", write_body(body), auth_url, kRegistrationFailed, after_sign_in);
}

Result<Json> auth_restore(const AppHandle& app, AppState& state, const AfterSignIn& after_sign_in) {
    Copied copied = copy_for_request(state);
    if (!copied.session) return nullptr;

    expect_store_unlocked(state);
    auto reply = http_json(copied.auth_url, "auth/validate", write_body(TokenBody{copied.session->token}));
    if (reply) {
        AuthReply answer = read_auth_reply(*reply);
        if (answer.ok) {
            // The server confirms the token; it is not handed a new one here.
            AuthState session{copied.session->token, std::move(answer.nick), std::move(answer.uuid)};
            // What follows a sign-in is left out when the store cannot be written: it could not keep
            // its own outcome either.
            if (auto saved = restore_outcome(app, state, session); !saved) return fail(saved.error());
            expect_store_unlocked(state);
            if (after_sign_in) after_sign_in(app, state, copied.auth_url, session.nick);
            return record_to_json(session);
        }
    }
    // Any other outcome signs the player out here, an unreachable server included: the page then
    // shows the sign-in screen instead of a session nobody vouched for.
    if (auto saved = restore_outcome(app, state, std::nullopt); !saved) return fail(saved.error());
    return nullptr;
}

Result<Json> auth_logout(const AppHandle& app, AppState& state) {
    Copied copied = copy_for_request(state);
    if (copied.session) {
        expect_store_unlocked(state);
        // The local sign-out does not wait on the server's agreement.
        (void)http_json(copied.auth_url, "auth/logout", write_body(TokenBody{copied.session->token}));
    }
    if (auto saved = save_session(app, state, std::nullopt); !saved) return fail(saved.error());
    return nullptr;
}
