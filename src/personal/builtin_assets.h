// The files the executable carries for personalisation, and the repair step that puts them where the
// launcher shows them from.
//
// BuiltinBackgroundsZip: a zip with "sunrise.png" and "sunset.png" (1376 × 768, 8-bit RGB, Deflate),
// painted at build time (assets/make_backgrounds.cpp). DefaultSkinPng: the default player skin, the
// same file the page falls back to (ui/src/assets/default-skin.png). Both sit in read-only data and
// are read in place.
//
// ensure_builtin_assets (personal_commands.h) runs at start-up and before every background listing and
// skin reply: it removes the retired built-in names from the user backgrounds folder, extracts each
// archive entry whose file is missing or has another length, and writes "default.png" into the skins
// folder when there is none. It never fails and never reports; a second run changes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

extern const std::span<const std::uint8_t> BuiltinBackgroundsZip;
extern const std::span<const std::uint8_t> DefaultSkinPng;

// Names of the built-in backgrounds of the "resources" folder. A file of one of these names in the
// user backgrounds folder would hide nothing (the built-in folder is listed first) but left over from
// older releases; it is deleted at every run.
inline constexpr std::array<std::string_view, 16> kRetiredBackgroundNames = {
    "aurora.png", "autumn.png", "birch.png",     "canyon.png", "city.png",  "desert.png",
    "forest.png", "lake.png",   "meadow.png",    "mountains.png", "ruins.png", "space.png",
    "storm.png",  "swamp.png",  "volcano.png",   "winter.png",
};

// ensure_builtin_assets over the given archive, skin and folders.
void put_builtin_assets(std::span<const std::uint8_t> backgrounds_zip, std::span<const std::uint8_t> default_skin,
                        const std::filesystem::path& backgrounds_folder, const std::filesystem::path& skins_folder);
