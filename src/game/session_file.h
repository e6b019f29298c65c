// The argument file that carries the session's system properties to the Java launcher ("@file"), so
// that the token never stands on a command line every local user can read.
//
// The file lives in the launcher's private folder with mode 0600 and is removed once the game has
// read it (its first output line) or has ended; files left by a launcher that died go at the next
// launch.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"

// The Java launcher's argument-file form: every argument in double quotes, with backslash, double
// quote and the control characters it knows escaped, one argument per line.
std::string java_arg_file_text(const std::vector<std::string>& args);

// A new empty file "session-XXXXXX.args" in the private folder, created 0600 and exclusively.
Result<std::filesystem::path> create_session_file(const std::filesystem::path& private_dir);

// Writes the arguments into the file created above (it is only ever written once).
Status write_session_file(const std::filesystem::path& file, const std::vector<std::string>& args);

// Removes the session files a previous run left in the private folder.
void remove_stale_session_files(const std::filesystem::path& private_dir);
