/*
 * Builds the texts posix_spawn takes: the child's environment as NAME=value entries, and a
 * null-ended pointer array into such texts.
 */
#include "platform/spawn_handles.h"

#include <string_view>

extern char** environ;

std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& added) {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        // An entry without '=' takes its whole text as its name. Every added pair goes last, in
        // the given order, after the inherited entries it did not replace.
        const std::string_view name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [k, v] : added) replaced = replaced || k == name;
        if (!replaced) out.emplace_back(entry);
    }
    for (const auto& [k, v] : added) out.push_back(k + "=" + v);
    return out;
}

std::vector<char*> spawn_pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}
