// The zip container reader: the end-of-directory record (with ZIP64), the central directory in its
// own order, the local headers, and streaming decoders for Stored, Deflate, Deflate64, Bzip2, LZMA,
// Zstandard and Xz entries with a CRC-32 check.
//
//   auto zip = ZipArchive::open_file(path);         or ZipArchive::open_memory(bytes)
//   for (size_t i = 0; i < zip->entries().size(); ++i) {
//       auto entry = zip->open_entry(i);            refuses encrypted entries and unknown methods
//       while (size_t n = *entry->read(buf, size)) ...   0 at the end, after size and CRC are checked
//   }
//
// Structural faults read "invalid Zip archive: ..."; refused entries "unsupported Zip archive: ...";
// a CRC mismatch "Invalid checksum"; file system faults carry the system's text.
#pragma once

#include "core/result.h"
#include "net/byte_source.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

class EntryDecoder;

struct ZipEntry {
    // UTF-8: from a matching "Unicode Path" field, else as flagged UTF-8, else a valid UTF-8 name
    // written on a system other than a PC's as it is, else converted from code page 437.
    std::string name;
    uint16_t method = 0;
    uint16_t flags = 0;  // general-purpose bits
    uint32_t crc32 = 0;
    uint64_t compressed_size = 0;
    uint64_t size = 0;
    uint64_t local_offset = 0;

    bool encrypted() const { return (flags & 0x41) != 0; }  // traditional or strong encryption
    bool is_directory() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }
    // Whether decoding it takes a fixed amount of memory; an LZMA, Xz or Zstandard entry's header sets
    // its decoder's (up to kDecoderMemoryLimit).
    bool fixed_decoder_memory() const;
};

class ZipEntryReader {
public:
    ZipEntryReader(std::unique_ptr<EntryDecoder> decoder, uint64_t size, uint32_t crc32);
    ZipEntryReader(ZipEntryReader&&) noexcept;
    ZipEntryReader& operator=(ZipEntryReader&&) noexcept;
    ~ZipEntryReader();

    // Up to n decoded bytes; 0 once the entry is complete and its size and CRC-32 have matched.
    Result<size_t> read(uint8_t* out, size_t n);
    // The size the archive states (read() holds the entry to it).
    uint64_t size() const { return size_; }
    // For a caller that computes the CRC-32 of the bytes itself (on another thread): read() then
    // leaves it out, and the entry is good only if, after read() has returned 0, check_crc() agrees.
    void leave_crc_to_caller() { crc_by_caller_ = true; }
    Status check_crc(uint32_t crc) const;

private:
    std::unique_ptr<EntryDecoder> decoder_;
    uint64_t size_ = 0;
    uint32_t expected_crc_ = 0;
    uint64_t produced_ = 0;
    uint32_t crc_ = 0;
    bool finished_ = false;
    bool crc_by_caller_ = false;
};

class ZipArchive {
public:
    static Result<ZipArchive> open_file(const std::filesystem::path& path);
    // The bytes must stay alive as long as the archive and its entry readers are used.
    static Result<ZipArchive> open_memory(std::span<const uint8_t> bytes);
    static Result<ZipArchive> open(std::shared_ptr<const ByteSource> source);

    // In central-directory order.
    const std::vector<ZipEntry>& entries() const { return entries_; }
    Result<ZipEntryReader> open_entry(size_t index) const;

private:
    std::shared_ptr<const ByteSource> source_;
    std::vector<ZipEntry> entries_;
};
