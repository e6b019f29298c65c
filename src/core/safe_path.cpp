#include "core/safe_path.h"

#include <string>
#include <vector>

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// "C:" and "C:x" name a drive on Windows; an archive made there must not land at a drive root.
bool starts_with_drive(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

}  // namespace

std::optional<std::filesystem::path> safe_relative(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    if (name.empty() || is_separator(name[0]) || starts_with_drive(name)) return std::nullopt;

    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !is_separator(name[end])) ++end;
        std::string_view part = name.substr(start, end - start);
        if (part == "..") {
            if (parts.empty()) return std::nullopt;  // climbs above where it started
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    if (parts.empty()) return std::nullopt;
    std::filesystem::path out;
    for (auto part : parts) out /= std::string(part);
    return out;
}

bool is_inside(const std::filesystem::path& base, const std::filesystem::path& path) {
    auto b = base.begin(), p = path.begin();
    for (; b != base.end(); ++b, ++p) {
        // A trailing separator shows up as an empty last component; it does not make the base longer.
        if (b->empty() && std::next(b) == base.end()) break;
        if (p == path.end() || *b != *p) return false;
    }
    return true;
}

std::optional<std::filesystem::path> safe_join(const std::filesystem::path& base, std::string_view name) {
    auto relative = safe_relative(name);
    if (!relative) return std::nullopt;
    return base / *relative;
}
