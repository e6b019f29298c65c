// A small zip writer for fixtures: every method our reader decodes except Deflate64 (no library
// encodes it; give its bytes as `raw`), optional ZIP64 records, and knobs for broken archives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ZipFixtureEntry {
    std::string name;
    std::string data;
    uint16_t method = 0;
    uint16_t flags = 0x800;              // UTF-8 names; add 0x1 for an "encrypted" entry
    std::optional<std::string> raw;      // compressed bytes to store as they are
    std::optional<uint32_t> crc;         // a CRC-32 to record in place of the real one
    std::string extra;                   // more extra fields of the central record, as they are
    uint16_t made_by = 0x031e;           // "version made by": the system (upper byte, 3: Unix) and 3.0
};

struct ZipFixtureOptions {
    bool zip64 = false;  // sizes and offsets in ZIP64 extra fields, plus the ZIP64 end records
};

std::string make_zip(const std::vector<ZipFixtureEntry>& entries, ZipFixtureOptions options = {});

// The compressed form of data for a method (0, 8, 12, 14, 93, 95).
std::string compress_for_zip(uint16_t method, const std::string& data);
