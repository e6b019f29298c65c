// A fatal error ends the process: only where the platform fails (no application-data folder, a
// poisoned lock, a thread that cannot be created).
#pragma once

#include <string_view>

[[noreturn]] void fatal(std::string_view what);
