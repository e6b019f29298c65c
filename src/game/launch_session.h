// The launch session: the stored token checked with the account server, then the launch grant that
// gives the nick and uuid the game receives. The store is neither read nor changed here.
#pragma once

#include <string>

#include "core/records.h"
#include "core/result.h"
#include "game/launch_steps.h"

inline constexpr const char* kSessionExpired = "Сессия истекла. Войдите заново.";
inline constexpr const char* kLaunchRefused = "Не удалось подготовить запуск. Войдите заново.";

// Every failure of the check is kSessionExpired (an unreachable server too); a grant that cannot be
// fetched fails with the request's own text, a refused one with kLaunchRefused.
Result<AuthState> open_launch_session(const PostJson& post_json, const std::string& auth_url,
                                      const std::string& token);
