#include "platform/memory.h"

#include <sys/sysinfo.h>

MemoryQuery system_memory_query() {
    return []() -> std::optional<std::uint64_t> {
        struct sysinfo info {};
        if (sysinfo(&info) != 0) return std::nullopt;
        // totalram counts mem_unit-sized blocks; the product fits 64 bits on any real machine.
        return (static_cast<std::uint64_t>(info.totalram) * info.mem_unit) >> 20;
    };
}

MemoryQuery fixed_memory(std::uint64_t mib) {
    return [mib]() -> std::optional<std::uint64_t> { return mib; };
}

MemoryQuery failing_memory() {
    return []() -> std::optional<std::uint64_t> { return std::nullopt; };
}
