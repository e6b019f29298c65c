// The text of the skin mods' settings files ("config/quickskin-client.json",
// "config/skin-preferences.json"). A mod or the player writes them, so they are read within the JSON
// limits; members are kept sorted in byte order, as the mods write them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/read_back.h"

// The largest settings file read, and the largest one written: a skin mod keeps a few members and one
// entry per skin there. A larger file is no settings file; it is kept aside and written fresh.
inline constexpr std::size_t kModSettingsMaxBytes = 1u << 20;
// What a skin change adds to a value it read: the two members of the client file, or one entry of the
// preferences (a hash and a model), each well under this.
inline constexpr std::size_t kRoomForSkinChange = 4096;
// The reader takes a file whose value, written back, leaves room for a skin change: that is the most
// the writer writes (core/read_back.h).
inline constexpr ReadBackLimit kModSettingsFileLimit{"файл настроек мода скинов",
                                                     kModSettingsMaxBytes - kRoomForSkinChange};

// Nothing when the text is not UTF-8, not JSON, past the JSON depth limit or larger than
// kModSettingsMaxBytes, or when its value written back with what a skin change adds would be: a small
// file nested deep around many values grows up to 250 times in the indented form.
std::optional<nlohmann::json> read_mod_settings_text(std::string_view text);

// Two spaces per level; invalid UTF-8 in a text is replaced.
std::string write_mod_settings_text(const nlohmann::json& value);
