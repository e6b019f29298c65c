// extract_tar_gz: unpacks a gzip-compressed tar archive (the Linux Java runtime) under a folder.
//
//   extract_tar_gz(archive, dest)
//
// Names follow the zip rules: a NUL, an absolute or drive name, or a ".." that climbs out skips the
// entry, and so does one whose folder resolves outside the destination (no folder is made out there:
// folders are made from the destination down, never past a link that leads out). Files keep their executable
// bit (0755 or 0644 before the umask) and are written under a temporary name, then renamed. Folders
// are created. A symbolic link is made only when its target is relative and, followed on disk from
// the link's real folder (through the links already unpacked), stays inside the destination, whatever
// later entries add; other links are skipped. A hard link becomes a copy of the
// file it names, which must already be unpacked; one that names a symbolic link becomes a link with
// the same text, made or skipped by the same rule from its own folder. A hard link to an entry that
// is not there (skipped by these rules, never in the archive, or its own name) is skipped as well.
// Devices, FIFOs and the like are skipped; the entries after a skipped one are unpacked.
// Errors: the archive's path and ": ", then "invalid tar archive: " followed by the decoder's text
// (after the file being written and ": ", when the data breaks off inside a file), or the file or
// folder being written (or read, for a hard link), ": " and the system's text.
#pragma once

#include "core/result.h"

#include <filesystem>

Status extract_tar_gz(const std::filesystem::path& archive, const std::filesystem::path& dest);
