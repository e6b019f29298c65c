// The crash-safe writer's temporary files under a folder, for tests that check nothing is left behind.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/atomic_file.h"

// Every file in the folder and below it (links are not followed), or in the folder alone with Top,
// under one of the writer's temporary names; a missing folder holds none.
inline std::vector<std::filesystem::path> temp_files_in(const std::filesystem::path& folder,
                                                        SweepDepth depth = SweepDepth::Tree) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (depth == SweepDepth::Top) it.disable_recursion_pending();
        if (is_temp_name(it->path().filename().string())) found.push_back(it->path());
    }
    return found;
}

// The id of a process that has ended, and a temporary name of the writer's pattern that names a
// process: what a killed run leaves behind.
inline pid_t ended_process() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}
inline std::string temp_name_of(pid_t pid) { return ".velmoran-tmp-" + std::to_string(pid) + "-" + std::string(32, 'e'); }
