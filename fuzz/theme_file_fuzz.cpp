// libFuzzer target for theme files (".vlstyle") as the import reads them: the reader, the theme it
// gives, the bounds check and the background piece. A theme within the bounds, written out again,
// must read back to the same theme.
#include "core/base64.h"
#include "fuzz_check.h"
#include "personal/theme_file.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto style = read_vlstyle(text);
    if (!style) return 0;
    const UserTheme theme = theme_from_vlstyle(*style);
    std::optional<std::string> picture;
    if (style->background)
        if (auto payload = data_url_payload(*style->background)) picture = base64_decode(*payload);
    if (!check_theme_texts(theme)) return 0;

    auto back = read_vlstyle(write_vlstyle(theme, picture));
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(theme_from_vlstyle(*back) == theme);
    if (picture) {
        FUZZ_CHECK(back->background.has_value());
        FUZZ_CHECK(base64_decode(*data_url_payload(*back->background)) == picture);
    }
    return 0;
}
