// Zip entry names written without the UTF-8 flag are in code page 437, the old PC character set.
#pragma once

#include <string>
#include <string_view>

std::string cp437_to_utf8(std::string_view bytes);
