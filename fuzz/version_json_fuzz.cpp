// libFuzzer target for the version-document reader. A document it accepts is written back through
// the record writer and must read again to the same JSON form.
#include "fuzz_check.h"
#include "game/version_json.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto doc = read_version_json(text);
    if (!doc) return 0;
    const std::string written = dump_compact(record_to_json(*doc));
    auto back = read_version_json(written);
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(dump_compact(record_to_json(*back)) == written);
    // The conditions of argument entries are read from memory when a command line is built.
    if (doc->arguments)
        for (const auto* list : {&doc->arguments->game, &doc->arguments->jvm})
            if (*list)
                for (const Json& element : **list)
                    if (element.is_object() && element.contains("rules") && element["rules"].is_array())
                        for (const Json& rule : element["rules"])
                            if (rule.is_object() && rule.contains("os")) (void)read_os_rule_value(rule["os"]);
    return 0;
}
