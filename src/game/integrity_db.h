// IntegrityDb: the signed record of the mod files' SHA-256 (".integrity.json" in the mods folder).
//
// The record holds each accepted file's digest under its name and an HMAC-SHA256 over the compact
// text of those entries, so a file swapped behind the launcher's back is noticed at the next sync.
// The key is the installation's own (integrity_key.h); only this launcher reads the record.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "core/file_io.h"
#include "core/read_back.h"
#include "core/record_reader.h"

// What the reader takes of the record, and so the most its writer writes (core/read_back.h).
inline constexpr ReadBackLimit kIntegrityRecordLimit{"файл «.integrity.json»", kWholeFileMaxBytes};

// Names in ascending byte order (UTF-8 byte order), in the file and in the signed text alike.
using IntegrityHashes = std::map<std::string, std::string>;

struct IntegrityDb {
    IntegrityHashes hashes;
    std::string signature;
};

template <> const RecordSpec<IntegrityDb>& record_spec<IntegrityDb>();

// {"a.jar":"…","b.jar":"…"} with no blanks; "{}" when empty.
std::string integrity_signed_text(const IntegrityHashes& hashes);
// HMAC-SHA256 of the bytes under the key, 64 lower-case hex characters.
std::string sign_integrity(std::string_view key, std::string_view bytes);
// The file's exact text: two-space indentation, entries at four, no final line break.
std::string integrity_file_text(const IntegrityDb& db);
// Writes the record's text as a record the next sync reads (write_record: a new file of mode 0644,
// whatever stood at its name); one past kIntegrityRecordLimit is refused with check_read_back's text
// and the record on disk stays as it was.
Status write_integrity_record(const std::filesystem::path& file, const IntegrityDb& db);

// The record's entries when the file reads as an IntegrityDb and its signature matches exactly;
// otherwise none (a missing, broken or tampered record is simply not trusted).
IntegrityHashes read_trusted_integrity(const std::filesystem::path& file, std::string_view key);
