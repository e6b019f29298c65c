// The files through which the game's two skin mods find the player's skin, in the game folder in use
// (usable_game_dir: another user's default folder gets none), a link at any of their folders replaced
// by a real folder first (core/game_folders.h):
//
//   quickskin/skins/velmoran-skin.png   the skin image
//   vlskin-skins/velmoran-skin.png      the same image
//   config/quickskin-client.json        "activeSkinHash" and "activeModelType"; other members kept
//   config/skin-preferences.json        "preferences": skin hash -> {"modelType": model}; others kept
//
// The skin hash is the lower-case hex SHA-1 of the image. Both settings files are rewritten with two
// spaces per level and their keys in ascending byte order. Neither routine reports anything: a step
// that fails is skipped, and the "config" folder is never created (the mods own it).
#pragma once

#include <string_view>

#include "core/app.h"

// Called with the store lock released: the game folder is looked up under it. Bytes that are no skin
// (is_skin_png) write nothing.
void apply_skin_to_game(const App& app, std::string_view png, std::string_view model);
// Sets "activeSkinHash" to "" in an existing, parsable "quickskin-client.json"; nothing else changes.
void clear_game_skin_hash(const App& app);
