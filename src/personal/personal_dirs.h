// The launcher's own folders for personalisation, inside the application-data folder. Asking for a
// path creates nothing; a data folder that cannot be resolved ends the process with "app dir".
#pragma once

#include <filesystem>

#include "core/app.h"

std::filesystem::path app_data_dir_or_exit(const App& app);
// <app-data>/backgrounds: the player's and the downloaded backgrounds, the extracted built-in ones.
std::filesystem::path backgrounds_dir(const App& app);
// <app-data>/skins: skin files, "default.png" among them.
std::filesystem::path skins_dir(const App& app);
