// extract_zip: unpacks every file entry of a zip archive under a destination folder.
//
//   extract_zip(archive, dest)                 an archive on disk
//   extract_zip_each(archive, dest)            the same, passing over the entries that cannot be written
//   extract_zip_from_memory(bytes, dest)       an archive in memory (one built into the executable)
//   check_zip(archive)                         whether every entry of an archive on disk reads whole
//
// Entries are taken in central-directory order. Folder entries create nothing; folders appear only as
// parents of files. Names with a NUL, absolute names, drive names and names that climb out through
// ".." are skipped, and so is an entry whose folder resolves (through links) outside the destination;
// no folder is made out there (folders are made from the destination down, never past such a link).
// Each file is written beside its target under a temporary name and renamed when its data has been
// checked; an empty folder standing at a file's name is removed for it (one with something in it fails
// the entry, naming the file, before anything is written for it). Entries decode a few at once,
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
#include <string>
#include <string_view>
#include <vector>

Status extract_zip(const std::filesystem::path& archive, const std::filesystem::path& dest);
Status extract_zip_from_memory(std::span<const uint8_t> bytes, const std::filesystem::path& dest);

// extract_zip, except that an entry that fails for a cause that lasts (unpack_failure_lasts) is passed
// over and the others are still written. Returns those failures, in the order met, each as extract_zip
// would give it. Any other failure (a full disk, an I/O error, no descriptor to spare, a stale or timed
// out network file) still ends the run, as does an archive that cannot be opened: the error.
Result<std::vector<std::string>> extract_zip_each(const std::filesystem::path& archive,
                                                  const std::filesystem::path& dest);

// Reads every entry of the archive to its end, checking each one's size and CRC-32, and writes
// nothing: whether a failed unpacking was the archive's fault or the destination's. A failure reads as
// extract_zip's would.
Status check_zip(const std::filesystem::path& archive);

// Whether an entry's failure text ends in a cause that the player's own files or the archive's data
// make, and that the same unpacking tried later meets again: a folder or a file in the way, no
// permission, a name too long or looping through links, entry data that is damaged or that the
// reader does not handle. What else fails may go by itself.
bool unpack_failure_lasts(std::string_view failure);
