// libFuzzer target for the background manifest the content host publishes. Every entry it keeps has,
// when given, a SHA-256 of 64 lower-case hexadecimal digits.
#include "fuzz_check.h"
#include "personal/background_manifest.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto files = read_background_manifest(text);
    if (!files) return 0;
    for (const ManifestFile& file : *files) {
        if (!file.sha256) continue;
        FUZZ_CHECK(file.sha256->size() == 64);
        FUZZ_CHECK(file.sha256->find_first_not_of("0123456789abcdef") == std::string::npos);
    }
    return 0;
}
