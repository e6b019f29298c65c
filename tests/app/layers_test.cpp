// The folders of src/ are layers: a file includes from its own folder and from folders below it,
// never from one above it or beside it. Each folder's CMake library links the same way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Higher stands above lower; folders of one rank sit beside each other.
const std::map<std::string, int> kRank = {
    {"core", 0}, {"platform", 1}, {"net", 2},   {"game", 3},
    {"personal", 3}, {"account", 3}, {"shell", 3}, {"app", 4},
};

struct Offence {
    std::string file;
    int line;
    std::string include;
};

// The folder a line's `#include "folder/…"` names, or nothing for any other line. (Read by hand:
// std::regex trips GCC 12's warnings in the sanitizer build.)
std::optional<std::string> included_folder(std::string_view line) {
    auto skip_blanks = [&] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    };
    skip_blanks();
    if (!line.starts_with('#')) return std::nullopt;
    line.remove_prefix(1);
    skip_blanks();
    if (!line.starts_with("include")) return std::nullopt;
    line.remove_prefix(7);
    skip_blanks();
    if (!line.starts_with('"')) return std::nullopt;
    line.remove_prefix(1);
    const std::size_t slash = line.find('/'), quote = line.find('"');
    if (slash == std::string_view::npos || quote == std::string_view::npos || slash > quote) return std::nullopt;
    return std::string(line.substr(0, slash));
}

std::vector<Offence> offences_in(const fs::path& src) {
    std::vector<Offence> found;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const std::string relative = fs::relative(entry.path(), src).generic_string();
        const std::string folder = relative.substr(0, relative.find('/'));
        std::ifstream in(entry.path());
        std::string text;
        for (int number = 1; std::getline(in, text); ++number) {
            const auto target = included_folder(text);
            if (!target || *target == folder) continue;
            const auto own = kRank.find(folder), other = kRank.find(*target);
            if (own == kRank.end() || other == kRank.end() || other->second >= own->second)
                found.push_back({relative, number, text});
        }
    }
    return found;
}

}  // namespace

TEST(Layers, EveryFolderIsALayer) {
    for (const auto& entry : fs::directory_iterator(fs::path(VELMORAN_SOURCE_DIR) / "src")) {
        if (!entry.is_directory()) continue;
        EXPECT_TRUE(kRank.contains(entry.path().filename().string())) << entry.path();
    }
}

TEST(Layers, IncludesPointOnlyDown) {
    for (const Offence& o : offences_in(fs::path(VELMORAN_SOURCE_DIR) / "src"))
        ADD_FAILURE() << o.file << ":" << o.line << " includes up or across: " << o.include;
}

TEST(Layers, TheCheckSeesUpwardAndSidewaysIncludes) {
    const fs::path root = fs::temp_directory_path() / ("layers-" + std::to_string(::getpid()));
    fs::create_directories(root / "core");
    fs::create_directories(root / "game");
    std::ofstream(root / "core/a.h") << "#include \"core/b.h\"\n#include \"game/up.h\"\n";
    std::ofstream(root / "game/b.cpp") << "#include \"core/a.h\"\n  #  include \"personal/side.h\"\n#include <vector>\n";
    const auto found = offences_in(root);
    fs::remove_all(root);
    ASSERT_EQ(found.size(), 2u);
    std::map<std::string, int> lines;
    for (const auto& o : found) lines[o.file] = o.line;
    EXPECT_EQ(lines["core/a.h"], 2);
    EXPECT_EQ(lines["game/b.cpp"], 2);
}
