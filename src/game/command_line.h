// LaunchCommand: the game's program and arguments (program first) and its working folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct LaunchCommand {
    std::vector<std::string> args;
    std::filesystem::path work_dir;
};
