// The opener's rule for addresses the page asks it to open: "mailto:", "tel:", "http://" or
// "https://" (exactly, case-sensitive), then a word character, then at least one more character.
// Anything else (a path, file:, javascript:) is refused even when the capability admits the call.
#pragma once

#include <string_view>

bool opener_allows(std::string_view address);
