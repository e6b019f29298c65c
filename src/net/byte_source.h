// ByteSource: random-access reads from an open file (pread) or from a block of memory, so the zip
// reader works the same on an archive on disk and one embedded in the executable.
#pragma once

#include "core/result.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

class ByteSource {
public:
    // Opens the file for reading; a failure gives the system's text.
    static Result<std::shared_ptr<const ByteSource>> open_file(const std::filesystem::path& path);
    // Reads from memory the caller keeps alive as long as the source is used.
    static std::shared_ptr<const ByteSource> of_memory(std::span<const uint8_t> bytes);

    ~ByteSource();
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    uint64_t size() const { return size_; }
    // Reads exactly n bytes at offset; reading past the end is an error.
    Status read_at(uint64_t offset, uint8_t* out, size_t n) const;

private:
    ByteSource() = default;
    int fd_ = -1;
    std::span<const uint8_t> memory_;
    uint64_t size_ = 0;
};
