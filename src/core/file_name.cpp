#include "core/file_name.h"

#include <algorithm>

namespace {

// The bytes of the name's ending that a shortened name keeps: from the last ".", when that is not
// longer than half the limit.
std::size_t kept_ending(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos || name.size() - dot > kFileNameMaxBytes / 2 ? 0 : name.size() - dot;
}

// The stem cut, at a character's start, so that `tail` fits after it in a folder entry.
std::string fitted(std::string_view stem, std::string_view tail) {
    std::size_t cut = std::min(stem.size(), kFileNameMaxBytes - std::min(tail.size(), kFileNameMaxBytes));
    while (cut > 0 && cut < stem.size() && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    return std::string(stem.substr(0, cut)) + std::string(tail);
}

}  // namespace

std::string fit_file_name(std::string name) {
    // A name longer than a folder entry can be would make the write fail: the stem gives way, cut at
    // a character's start, and the ending stays.
    if (name.size() <= kFileNameMaxBytes) return name;
    const std::size_t ending = kept_ending(name);
    return fitted(std::string_view(name).substr(0, name.size() - ending), std::string_view(name).substr(name.size() - ending));
}

std::string numbered_file_name(std::string_view name, unsigned n) {
    if (n == 0) return fit_file_name(std::string(name));
    const std::size_t ending = kept_ending(name);
    return fitted(name.substr(0, name.size() - ending), "-" + std::to_string(n + 1) + std::string(name.substr(name.size() - ending)));
}
