// libFuzzer target for the mod list on the maker's content host, read as a launch reads it: within
// the reply cap and the JSON limits, then the list. Every hash it keeps is 64 bytes long, every name the mods folder takes stays free of separators in its address, and the kept
// overrides member can be written out again.
#include "core/json.h"
#include "fuzz_check.h"
#include "game/mod_list.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto document = parse_json_limited(text, 4u << 20);
    if (!document) return 0;
    auto manifest = read_mods_manifest(*document);
    if (!manifest) return 0;
    for (const auto& [name, mod] : manifest->mods) {
        if (mod.hash) FUZZ_CHECK(mod.hash->size() == 64);
        if (is_valid_mod_name(name)) FUZZ_CHECK(escape_mod_name(name).find('/') == std::string::npos);
    }
    if (manifest->overrides) (void)dump_compact(*manifest->overrides);
    return 0;
}
