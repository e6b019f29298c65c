// copy_dir: copies a folder tree into another folder, adding files and replacing those whose length
// differs (and, when asked, those the source has a newer version of); nothing is ever deleted from
// the destination.
#pragma once

#include <filesystem>

#include "core/result.h"

// Only a destination folder that cannot be created is reported (the system's error text, the first
// one met); a missing source, an unreadable listing or a file that cannot be copied are passed over.
// Links to folders are not followed, and a destination inside the source is never copied into itself.
enum class ReplaceWhen {
    LengthDiffers,
    // The instance copies: a config or skin changed to the same length must still reach the game.
    LengthDiffersOrSourceNewer,
};
Status copy_dir(const std::filesystem::path& src, const std::filesystem::path& dst,
                ReplaceWhen replace = ReplaceWhen::LengthDiffers);

// Copies one file over a target through a fresh file beside it and a rename: a link standing at the
// target is replaced, not written through, and a half copy never has the target's name. Failures
// are the caller's to ignore.
void copy_file_over(const std::filesystem::path& from, const std::filesystem::path& target);
