/*
 * Prints the message to standard error, then aborts the process.
 */
#include "core/fatal.h"

#include <cstdio>
#include <cstdlib>

void fatal(std::string_view what) {
    // %.*s prints exactly what.size() bytes; a string_view need not end in a null.
    std::fprintf(stderr, "velmoran-launcher: fatal: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}
