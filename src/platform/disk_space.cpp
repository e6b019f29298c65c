#include "platform/disk_space.h"

#include <sys/statvfs.h>

std::optional<std::uint64_t> free_bytes(const std::filesystem::path& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
    // f_bavail, not f_bfree: the blocks reserved for root are of no use to the launcher.
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}
