// libFuzzer target for the strict record reader, through the records of the store ("launcher.json")
// and its parts. The first byte picks the record; the rest is the JSON text. Whatever the reader
// accepts must survive a round trip: written in both forms and read again, it is the same value.
#include "core/records_json.h"
#include "fuzz_check.h"
#include "platform/memory.h"

#include <string>
#include <string_view>

namespace {

const ReadContext& context() {
    static const ReadContext c{fixed_memory(16384)};
    return c;
}

template <class T>
void round_trip(std::string_view text) {
    auto value = read_record_text<T>(text, context());
    if (auto json = Json::parse(text, nullptr, false); !json.is_discarded())
        (void)read_record_value<T>(json, context());  // the reader of in-memory values, on the same input
    if (!value) return;
    const Json written = record_to_json(*value);
    for (const std::string& again : {dump_compact(written), dump_pretty(written)}) {
        auto back = read_record_text<T>(again, context());
        FUZZ_CHECK(back.has_value());
        FUZZ_CHECK(*back == *value);
        auto from_value = read_record_value<T>(written, context());
        FUZZ_CHECK(from_value.has_value());
        FUZZ_CHECK(*from_value == *value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 6) {
        case 0: round_trip<StoreShape>(text); break;
        case 1: round_trip<Settings>(text); break;
        case 2: round_trip<UserTheme>(text); break;
        case 3: round_trip<std::optional<Skin>>(text); break;
        case 4: round_trip<std::optional<AuthState>>(text); break;
        case 5: round_trip<std::vector<BgRef>>(text); break;
    }
    return 0;
}
