// libFuzzer target for the skin mods' settings files, read and written back as a new skin does: the
// reader takes what a mod or the player left there, and whatever the writer would write of it (within
// what the reader takes, core/read_back.h) reads back to the same value.
#include "fuzz_check.h"
#include "personal/skin_mod_settings.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = read_mod_settings_text(text);
    if (!value) return 0;
    if (value->is_object()) {
        (*value)["activeSkinHash"] = "0123456789abcdef0123456789abcdef01234567";
        (*value)["activeModelType"] = "slim";
    }
    const std::string written = write_mod_settings_text(*value);
    FUZZ_CHECK(written.size() <= kModSettingsMaxBytes);
    if (!check_read_back(written, kModSettingsFileLimit)) return 0;
    auto back = read_mod_settings_text(written);
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(*back == *value);
    return 0;
}
