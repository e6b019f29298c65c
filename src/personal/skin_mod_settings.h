// The text of the skin mods' settings files ("config/quickskin-client.json",
// "config/skin-preferences.json"). A mod or the player writes them, so they are read within the JSON
// limits; members are kept sorted in byte order, as the mods write them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// nothing when the text is not UTF-8, not JSON or past the JSON limits.
std::optional<nlohmann::json> read_mod_settings_text(std::string_view text);

// Two spaces per level; invalid UTF-8 in a text is replaced.
std::string write_mod_settings_text(const nlohmann::json& value);
