/*
 * Test helpers that run command lines through the system shell, list a folder tree's files with
 * their contents, and make repeatable sample data.
 */
#include "support/archive_tools.h"

#include "support/temp_dir.h"

#include <cstdlib>

// Output and errors go to /dev/null, so a POSIX shell is needed; only exit status 0 counts as
// success.
bool run_tool(const std::string& command_line) { return std::system((command_line + " >/dev/null 2>&1").c_str()) == 0; }

bool have_tool(const std::string& name) { return run_tool("command -v " + name); }

std::map<std::string, std::string> tree_files(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        // Folders and symlinks are skipped, and keys are paths relative to root.
        if (e.is_regular_file() && !e.is_symlink())
            files[std::filesystem::relative(e.path(), root).string()] = read_file(e.path());
    }
    return files;
}

std::string sample_bytes(size_t n, uint32_t seed) {
    std::string s;
    s.reserve(n);
    while (s.size() < n) {
        // A 32-bit linear congruential step that wraps modulo 2^32, so one seed always gives the
        // same bytes; about one draw in four adds a text line, and the rest add 16 bytes from the
        // seed's high bits.
        seed = seed * 1103515245 + 12345;
        if ((seed >> 16) % 4 == 0) {
            s += "the quick brown fox jumps over the lazy dog " + std::to_string(seed % 1000) + "\n";
        } else {
            for (int i = 0; i < 16; ++i) {
                seed = seed * 1103515245 + 12345;
                s.push_back(static_cast<char>(seed >> 16));
            }
        }
    }
    // The last line or run may overshoot n, so the result is cut back to exactly n.
    s.resize(n);
    return s;
}
