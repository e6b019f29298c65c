// The failure of a launch step whose body has not been built yet: the launch stops there and says
// which step it is.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

inline std::unexpected<std::string> step_not_built(std::string_view step) {
    return fail(std::string(step) + ": этап ещё не реализован");
}
