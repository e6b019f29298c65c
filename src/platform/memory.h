// Installed physical memory, for the memory tier of the settings.
#pragma once

#include <cstdint>

#include "core/memory_query.h"

// The system's figure: sysinfo(2), total RAM shifted down to MiB.
MemoryQuery system_memory_query();

// For tests: a machine with exactly this much memory, or one whose query fails.
MemoryQuery fixed_memory(std::uint64_t mib);
MemoryQuery failing_memory();
