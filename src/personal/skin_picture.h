// Whether a picture from outside can be the player's skin. The bytes are decoded by libpng, not
// sniffed: a PNG header in front of anything else is no picture.
//
//   if (!is_skin_png(reply.body)) return;   // ignored like a body that is no PNG at all
#pragma once

#include <cstdint>
#include <string_view>

// The widest skin taken. The page redraws whatever it is given at 64 pixels wide, so a larger one
// only costs memory in every process that decodes it.
inline constexpr std::uint32_t kMaxSkinWidth = 1024;

// The page's own rule for a dropped skin: a multiple of 64 wide, square or twice as wide as high.
bool is_skin_size(std::uint32_t width, std::uint32_t height);

// A PNG that decodes whole (signature, chunks, checksums, image data), whose size is a skin's, at
// most kMaxSkinWidth wide, and that is no animation. The size is read from the header before any row
// is decoded, so the memory taken is bounded by the largest skin, never by what the header claims.
//
// A skin is a still texture: the game reads one picture of it, the page draws it on the player's
// model and face. An animated PNG (any animation chunk before its end, png_animation.h) is no skin:
// the web view would keep each of its frames as a whole canvas wherever it shows the skin, for
// nothing the game ever shows.
bool is_skin_png(std::string_view bytes);
