#include "net/file_checks.h"

#include <chrono>

bool file_is_complete(const std::filesystem::path& path, std::optional<std::uint64_t> size) {
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) return false;
    if (!size) return true;
    auto length = std::filesystem::file_size(path, ec);
    return !ec && length == *size;
}

std::uint64_t now_ms() {
    using namespace std::chrono;
    auto since = system_clock::now().time_since_epoch();
    auto secs = duration_cast<seconds>(since);
    auto millis = duration_cast<milliseconds>(since - secs);
    return static_cast<std::uint64_t>(secs.count()) * 1000 + static_cast<std::uint64_t>(millis.count());
}
