// A picture's pixel size, read from its header by the format's own library (libpng, libjpeg, libwebp,
// giflib); no pixel is decoded. The web process decodes a background picture whole and keeps it while
// the launcher is open, an animated PNG as every frame's whole canvas (png_animation.h): its frames
// count with its canvas; a JPEG's scans are counted too (jpeg_scans.h), since each one costs a pass over
// the whole picture to draw. Every road uses it through the one check of backgrounds (media_check.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "personal/png_animation.h"

// The most the page can use: a side of 8192 pixels, 40 megapixels in all (in all the frames of an
// animation together).
inline constexpr std::uint32_t kMaxPictureSide = 8192;
inline constexpr std::uint64_t kMaxPicturePixels = 40'000'000;

struct PictureHead {
    enum class Kind {
        NotAPicture,  // no PNG, JPEG, WebP or GIF signature
        Fits,
        TooLarge,
        TooManyScans,  // a JPEG of more than kMaxJpegScans scans
        Unreadable,  // the signature of a picture, but its library cannot read the size, or an
                     // animated PNG whose chunks the web view's decoder would read otherwise
    };
    Kind kind = Kind::NotAPicture;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t frames = 1;  // the canvases the web view keeps: more than 1 only for an animated PNG
};

// The head of PNG, JPEG, WebP and GIF bytes; NotAPicture for anything else.
PictureHead read_picture_head(std::string_view bytes);
// The same for a file whose first bytes are `head`: a PNG's chunks (for its frames) and a JPEG's
// markers (for its scans) are walked through `file`, past the head.
PictureHead read_picture_head(std::string_view head, const PngBytes& file);
