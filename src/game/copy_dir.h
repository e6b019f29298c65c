// copy_dir: copies a folder tree into another folder, adding files and replacing those whose length
// differs; nothing is ever deleted from the destination.
#pragma once

#include <filesystem>

#include "core/result.h"

// Only a destination folder that cannot be created is reported (the system's error text, the first
// one met); a missing source, an unreadable listing or a file that cannot be copied are passed over.
// Links to folders are not followed, and a destination inside the source is never copied into itself.
Status copy_dir(const std::filesystem::path& src, const std::filesystem::path& dst);
