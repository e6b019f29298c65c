// libFuzzer target for "launcher.json" as a start-up reads it: the strict reader, then the store's
// repair. Whatever start-up keeps must be a store the launcher can save and read back unchanged, with
// no NUL left in any member, every text within its bound and an account address the repair itself
// accepts again.
#include "core/records_json.h"
#include "core/store_file.h"
#include "fuzz_check.h"
#include "platform/memory.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ReadContext context{fixed_memory(16384)};
    auto store = read_store_shape(text, context);
    if (!store) return 0;
    normalize_store(*store, context.memory);
    FUZZ_CHECK(!store_rule_error(*store));

    StoreShape again = *store;
    normalize_store(again, context.memory);
    FUZZ_CHECK(again == *store);

    const std::string written = write_store_shape_pretty(*store);
    FUZZ_CHECK(check_read_back(written, kStoreFileLimit));
    auto back = read_store_shape(written, context);
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(*back == *store);
    return 0;
}
