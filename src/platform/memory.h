// Installed physical memory, for the memory tier of the settings.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

// Installed physical memory in whole MiB, or nothing when the query fails. (core/app.h names the
// same type; both declarations must stay identical.)
using MemoryQuery = std::function<std::optional<std::uint64_t>()>;

// The system's figure: sysinfo(2), total RAM shifted down to MiB.
MemoryQuery system_memory_query();

// For tests: a machine with exactly this much memory, or one whose query fails.
MemoryQuery fixed_memory(std::uint64_t mib);
MemoryQuery failing_memory();
