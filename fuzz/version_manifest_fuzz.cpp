// libFuzzer target for the game maker's version manifest and asset indexes. The first byte picks the
// document: even, the manifest (looked up for the launcher's version); odd, an index as the cached file
// is read. An index it accepts is written in the sorted compact form and must read back the same.
#include "core/json.h"
#include "fuzz_check.h"
#include "game/version_manifest.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0) {
        auto manifest = parse_json_limited(text);
        if (manifest) (void)version_document_url(*manifest, "1.21.1");
        return 0;
    }
    auto index = read_asset_index(text);
    if (!index) return 0;
    const std::string written = index->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    auto back = read_asset_index(written);
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(back->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) == written);
    return 0;
}
