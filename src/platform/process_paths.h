// Where the running launcher lives and where it may put short-lived files.
#pragma once

#include <filesystem>

#include "core/app.h"
#include "core/result.h"

// The full path of the running executable; the system's error text when it cannot be read.
Result<std::filesystem::path> executable_path();

// The system's temporary folder: $TMPDIR, else /tmp.
std::filesystem::path temp_folder();

// The launcher's "resources" folder: resources_dir_among (core/game_dir.h) over the running
// executable, the installed data folder and the application-data folder.
std::filesystem::path resources_dir(const App& app);
