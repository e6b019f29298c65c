// MemoryQuery: installed physical memory in whole MiB, or nothing when the query fails. The platform
// layer supplies the system's query (platform/memory.h); tests hand in a fixed figure.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

using MemoryQuery = std::function<std::optional<std::uint64_t>()>;
