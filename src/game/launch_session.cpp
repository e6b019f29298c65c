#include "game/launch_session.h"

#include "net/account_api.h"

Result<AuthState> open_launch_session(const PostJson& post_json, const std::string& auth_url,
                                      const std::string& token) {
    const std::string body = write_body(TokenBody{token});

    // The check's own failure text is dropped: whatever went wrong, the player signs in again.
    auto checked = post_json(auth_url, "auth/validate", body);
    if (!checked || !read_auth_reply(*checked).ok) return fail(kSessionExpired);

    auto grant = post_json(auth_url, "auth/launch", body);
    if (!grant) return fail(std::move(grant.error()));
    AuthReply granted = read_auth_reply(*grant);
    if (!granted.ok) return fail(kLaunchRefused);
    return AuthState{token, std::move(granted.nick), std::move(granted.uuid)};
}
