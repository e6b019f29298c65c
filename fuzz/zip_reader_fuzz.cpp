// libFuzzer target for the zip reader: the end records, the central directory, local headers and
// every decoder. An input that starts with "D64" goes straight to the Deflate64 decoder, whose bit
// streams are hard to reach through a whole archive.
#include "core/safe_path.h"
#include "net/deflate64.h"
#include "net/zip_reader.h"

#include <cstring>
#include <vector>

namespace {

// Output read per entry and per input, so that small bombs (many entries sharing one stream) do not
// stall the run: decoding them further finds nothing new.
constexpr size_t kMaxOutput = 8 << 20;
constexpr size_t kMaxTotal = 64 << 20;

void drain_deflate64(const uint8_t* data, size_t size) {
    size_t at = 0;
    Deflate64Decoder d([&](uint8_t* buf, size_t cap) -> Result<size_t> {
        size_t n = std::min(cap, size - at);
        std::memcpy(buf, data + at, n);
        at += n;
        return n;
    });
    std::vector<uint8_t> out(65536);
    size_t total = 0;
    while (total < kMaxOutput) {
        auto got = d.read(out.data(), out.size());
        if (!got || *got == 0) return;
        total += *got;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 3 && std::memcmp(data, "D64", 3) == 0) {
        drain_deflate64(data + 3, size - 3);
        return 0;
    }
    auto zip = ZipArchive::open_memory({data, size});
    if (!zip) return 0;
    std::vector<uint8_t> out(65536);
    size_t all = 0;
    for (size_t i = 0; i < zip->entries().size() && all < kMaxTotal; ++i) {
        (void)safe_relative(zip->entries()[i].name);
        auto reader = zip->open_entry(i);
        if (!reader) continue;
        size_t total = 0;
        while (total < kMaxOutput) {
            auto got = reader->read(out.data(), out.size());
            if (!got || *got == 0) break;
            total += *got;
        }
        all += total;
    }
    return 0;
}
