#include "personal/skin_mod_settings.h"

#include "core/json.h"
#include "core/text.h"

namespace {

bool is_valid_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Step step = utf8_step(text, at);
        if (!step.valid) return false;
        at += step.length;
    }
    return true;
}

}  // namespace

std::optional<nlohmann::json> read_mod_settings_text(std::string_view text) {
    if (!is_valid_utf8(text)) return std::nullopt;
    // A deeply nested file would take seconds and gigabytes to write back: it is no settings file.
    auto value = parse_json_limited<nlohmann::json>(text);
    if (!value) return std::nullopt;
    return std::move(*value);
}

std::string write_mod_settings_text(const nlohmann::json& value) {
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}
