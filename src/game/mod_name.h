// is_valid_mod_name: the names a mod file may have in a mods folder.
#pragma once

#include <string_view>

// Ends with ".jar" (any case), holds no "..", "/", "\" or ":", and is at most 255 bytes.
bool is_valid_mod_name(std::string_view name);
