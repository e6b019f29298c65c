// OutputFile: one unpacked file, written through the crash-safe writer (core/atomic_file.h) and
// renamed over the target only once it is complete and checked. A failure leaves the target as it
// was; a link already at the target is replaced by the new file, never followed.
//
//   auto out = OutputFile::create(target, 0666);   mode before the umask
//   out->write(data, n) ...; out->commit();         destroying it uncommitted removes the temporary file
#pragma once

#include "core/atomic_file.h"
#include "core/result.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>

class OutputFile {
public:
    static Result<OutputFile> create(const std::filesystem::path& target, mode_t mode);

    Status write(const uint8_t* data, size_t n);
    Status commit();

private:
    explicit OutputFile(AtomicFile file) : file_(std::move(file)) {}
    AtomicFile file_;
};

// A temporary name beside the target that no other writer uses: ".<name>.<unique>.tmp".
std::filesystem::path temporary_sibling(const std::filesystem::path& target);
