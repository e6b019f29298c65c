// The decoders behind ZipEntryReader, one per zip method, all streaming with fixed buffers.
// Internal to the zip reader.
#pragma once

#include "core/result.h"
#include "net/byte_source.h"

#include <cstdint>
#include <memory>

// The compressed bytes of one entry: a window of the archive that is read front to back.
struct CompressedInput {
    std::shared_ptr<const ByteSource> source;
    uint64_t offset = 0;
    uint64_t left = 0;

    // Up to cap bytes, 0 once the entry's data is used up.
    Result<size_t> read(uint8_t* out, size_t cap);
};

class EntryDecoder {
public:
    virtual ~EntryDecoder() = default;
    // Up to n decoded bytes; 0 once the compressed stream has ended properly.
    virtual Result<size_t> read(uint8_t* out, size_t n) = 0;
};

enum : uint16_t {
    kMethodStored = 0,
    kMethodDeflate = 8,
    kMethodDeflate64 = 9,
    kMethodBzip2 = 12,
    kMethodLzma = 14,
    kMethodZstd = 93,
    kMethodXz = 95,
};

bool zip_method_supported(uint16_t method);

// What one entry's decoder may allocate for the window or dictionary its header asks for (LZMA, Xz,
// Zstandard); an entry asking for more is refused with "unsupported Zip archive: Entry needs more
// than 256 MiB of memory to decompress". The other methods use fixed buffers (Bzip2 at most 4 MB).
inline constexpr uint64_t kDecoderMemoryLimit = uint64_t{256} << 20;

// size is the entry's uncompressed size from the central directory; flags its general-purpose bits.
Result<std::unique_ptr<EntryDecoder>> make_entry_decoder(uint16_t method, uint16_t flags, uint64_t size,
                                                         CompressedInput input);
