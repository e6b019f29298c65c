/*
 * Accepts a mod file name by its Unicode lower-cased ".jar" ending, banned substrings and length.
 */
#include "game/mod_name.h"

#include "core/text.h"

bool is_valid_mod_name(std::string_view name) {
    return to_lower_unicode(name).ends_with(".jar") && name.find("..") == std::string_view::npos &&
           name.find_first_of("/\\:") == std::string_view::npos && name.size() <= 255;
}
