// extract_zip: unpacks every file entry of a zip archive under a destination folder.
//
//   extract_zip(archive, dest)                 an archive on disk
//   extract_zip_from_memory(bytes, dest)       an archive in memory (one built into the executable)
//
// Entries are taken in central-directory order. Folder entries create nothing; folders appear only as
// parents of files. Names with a NUL, absolute names, drive names and names that climb out through
// ".." are skipped, and so is an entry whose folder resolves (through links) outside the destination;
// no folder is made out there (folders are made from the destination down, never past such a link).
// Each file is written beside its target under a temporary name and renamed when its data has been
// checked; an empty folder standing at a file's name is removed for it. Entries decode a few at once,
// yet apply in archive order. The first failure stops the run: earlier entries stay, later ones are not
// touched (their folders neither). Only contents are restored: no times, attributes or permissions.
// A failure's text starts with the archive's path (the destination's for an archive in memory) and
// ": "; one met at a file or folder being written goes on with that file's or folder's path and ": "
// (net/output_file.h).
#pragma once

#include "core/result.h"

#include <cstdint>
#include <filesystem>
#include <span>

Status extract_zip(const std::filesystem::path& archive, const std::filesystem::path& dest);
Status extract_zip_from_memory(std::span<const uint8_t> bytes, const std::filesystem::path& dest);
