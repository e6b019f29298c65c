// Helpers for archive tests: running the Debian archive tools and comparing folder trees.
#pragma once

#include <filesystem>
#include <map>
#include <string>

// Runs a shell command line built by the test itself; true when it exits 0.
bool run_tool(const std::string& command_line);
bool have_tool(const std::string& name);

// Every regular file under root, by relative path, with its contents.
std::map<std::string, std::string> tree_files(const std::filesystem::path& root);

// Text that compresses well, mixed with bytes that do not.
std::string sample_bytes(size_t n, uint32_t seed);
