// copy_dir: copies a folder tree into another folder, adding files and replacing those whose length
// differs (and, when asked, those the source has a newer version of); nothing is ever deleted from
// the destination.
#pragma once

#include <filesystem>

#include "core/result.h"

// A destination folder that cannot be created ends the copy with the system's error text. A file that
// cannot be copied is passed over and the copy goes on, but the first such failure is the result
// ("<target>: <system text>"), so a short copy is never reported as a whole one. A missing source or
// an unreadable listing are passed over. Links to folders are not followed, a destination inside the
// source is never copied into itself, and the launcher's temporary files (core/atomic_file.h) are never
// copied.
enum class ReplaceWhen {
    LengthDiffers,
    // The instance copies: a config or skin changed to the same length must still reach the game.
    LengthDiffersOrSourceNewer,
};
Status copy_dir(const std::filesystem::path& src, const std::filesystem::path& dst,
                ReplaceWhen replace = ReplaceWhen::LengthDiffers);

// Copies one file over a target with the crash-safe copy, keeping the source's permission bits: a link
// standing at the target is replaced, not written through, and a half copy never has the target's
// name. A failure is "<target>: <system text>".
Status copy_file_over(const std::filesystem::path& from, const std::filesystem::path& target);
