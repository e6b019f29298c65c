// The reply of a command whose body has not been built yet: a clear text that names it.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

inline std::unexpected<std::string> not_available_yet(std::string_view command) {
    return fail("Команда «" + std::string(command) + "» пока недоступна в этой версии лаунчера");
}
