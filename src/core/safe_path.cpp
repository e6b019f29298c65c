#include "core/safe_path.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// "C:" and "C:x" name a drive on Windows; an archive made there must not land at a drive root.
bool starts_with_drive(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

std::unexpected<std::string> system_fault(int error) { return fail(std::generic_category().message(error)); }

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

Result<std::optional<std::filesystem::path>> make_folders_inside(const std::filesystem::path& root,
                                                                 const std::filesystem::path& relative,
                                                                 std::vector<std::filesystem::path>* made) {
    using Found = std::optional<std::filesystem::path>;
    std::filesystem::path at = root;  // always real, always inside root
    for (const auto& part : relative) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (at == root) return Found();
            at = at.parent_path();
            continue;
        }
        const std::filesystem::path next = at / part;
        // A name made by someone else between the look and the mkdir is looked at once more.
        for (int attempt = 0;; ++attempt) {
            struct stat st {};
            if (::lstat(next.c_str(), &st) != 0) {
                if (errno != ENOENT) return system_fault(errno);
                if (::mkdir(next.c_str(), 0777) == 0) {
                    if (made) made->push_back(next);
                    at = next;
                    break;
                }
                if (errno == EEXIST && attempt == 0) continue;
                return system_fault(errno);
            }
            if (S_ISDIR(st.st_mode)) {
                at = next;
                break;
            }
            if (!S_ISLNK(st.st_mode)) return system_fault(ENOTDIR);
            // Where the link really leads decides; the folders below are made there, never past a link
            // that leaves root.
            std::error_code ec;
            auto real = std::filesystem::canonical(next, ec);
            if (ec || !is_inside(root, real)) return Found();
            struct stat target {};
            if (::stat(real.c_str(), &target) != 0) return system_fault(errno);
            if (!S_ISDIR(target.st_mode)) return system_fault(ENOTDIR);
            at = std::move(real);
            break;
        }
    }
    return Found(std::move(at));
}
