// SHA-256 of files that one launch checks more than once (the mod pack: its sync, then the mirror
// into the instance). A digest is remembered with the file's identity — device, inode, size and the
// modification and status-change times in nanoseconds — and the file is read again whenever any of
// them differs, so a rewritten, replaced or touched file is never answered from memory. A file that
// changed within the last two seconds is not remembered: its times may not have moved yet. Digests are
// kept for the process's life, so a later Play of the same session reads no unchanged mod again.
#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

// The SHA-256 in lower-case hex, or nothing when the file cannot be read.
std::optional<std::string> file_sha256(const std::filesystem::path& file);

// Reads the digests of these files on several threads at once, so the file_sha256 calls that follow
// find them remembered. Once `stop` is requested no further file is begun.
void prefetch_file_sha256(const std::vector<std::filesystem::path>& files, std::stop_token stop = {});

// Forgets every remembered digest (a cold start, for benchmarks and tests).
void forget_file_digests();
