#include "game/launch_session.h"

namespace {

bool says_ok(const Json& reply) {
    if (!reply.is_object()) return false;
    auto ok = reply.find("ok");
    return ok != reply.end() && ok->is_boolean() && ok->get<bool>();
}

std::string text_member(const Json& reply, const char* key) {
    auto it = reply.find(key);
    return it != reply.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Result<AuthState> open_launch_session(const PostJson& post_json, const std::string& auth_url,
                                      const std::string& token) {
    const std::string body = dump_compact(Json{{"token", token}});

    auto checked = post_json(auth_url, "auth/validate", body);
    if (!checked || !says_ok(*checked)) return fail(kSessionExpired);

    auto grant = post_json(auth_url, "auth/launch", body);
    if (!grant) return fail(std::move(grant.error()));
    if (!says_ok(*grant)) return fail(kLaunchRefused);
    return AuthState{token, text_member(*grant, "nick"), text_member(*grant, "uuid")};
}
