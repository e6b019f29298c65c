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

// Adds the length of the value's indented form (write_mod_settings_text) at `depth` to `total`, and
// stops as soon as the total passes `limit`: the size is known before anything is written. The depth
// is bounded by the JSON depth limit.
bool add_indented_size(const nlohmann::json& value, std::size_t depth, std::size_t limit, std::size_t& total) {
    const auto add = [&](std::size_t n) { return (total += n) <= limit; };
    if (!value.is_structured()) return add(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size());
    if (value.empty()) return add(2);  // "[]" or "{}"
    // "[" or "{" and a line feed; each element on its own line, indented one level deeper and followed
    // by "," but the last; the closing bracket indented at this level.
    const std::size_t indent = 2 * (depth + 1);
    if (!add(2 + (value.size() - 1) + value.size() * (indent + 1) + 2 * depth + 1)) return false;
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            if (!add(nlohmann::json(key).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size() + 2))
                return false;
            if (!add_indented_size(member, depth + 1, limit, total)) return false;
        }
    } else {
        for (const auto& element : value)
            if (!add_indented_size(element, depth + 1, limit, total)) return false;
    }
    return true;
}

}  // namespace

std::optional<nlohmann::json> read_mod_settings_text(std::string_view text) {
    if (text.size() > kModSettingsMaxBytes || !is_valid_utf8(text)) return std::nullopt;
    // A deeply nested file, or a small one that nests many values, would take seconds and gigabytes to
    // write back: it is no settings file.
    auto value = parse_json_limited<nlohmann::json>(text, kModSettingsMaxBytes);
    if (!value) return std::nullopt;
    std::size_t written = 0;
    if (!add_indented_size(*value, 0, kModSettingsFileLimit.max_bytes, written)) return std::nullopt;
    return std::move(*value);
}

std::string write_mod_settings_text(const nlohmann::json& value) {
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}
