#include "core/file_name.h"

std::string fit_file_name(std::string name) {
    // A name longer than a folder entry can be would make the write fail: the stem gives way, cut at
    // a character's start, and the ending stays.
    if (name.size() <= kFileNameMaxBytes) return name;
    const std::size_t dot = name.rfind('.');
    const std::size_t ending =
        dot == std::string::npos || name.size() - dot > kFileNameMaxBytes / 2 ? 0 : name.size() - dot;
    std::size_t cut = kFileNameMaxBytes - ending;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.erase(cut, name.size() - ending - cut);
    return name;
}
