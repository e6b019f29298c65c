// The default player skin stored in the executable: what the skin replies show when no skin file
// can be read.
#pragma once

#include <string_view>

std::string_view builtin_skin_png();
