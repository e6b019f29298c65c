// The one check of a picture's pixel size, on every road a picture enters the backgrounds folder or
// the workshop list (an import, a workshop install or publish, an added file, the manifest sync) and
// before a stored one is listed or handed to the page. The web process decodes a background whole
// and keeps it while the launcher is open: a few hundred kilobytes of PNG can claim gigabytes there.
// The header is read by the format's own library (libpng, libjpeg, libwebp, giflib); no pixel is
// decoded. Bytes that begin like none of the four formats (a video, anything else) are not pictures
// here: their byte caps are their only bound.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/result.h"

// The most the page can use: a side of 8192 pixels, 40 megapixels in all.
inline constexpr std::uint32_t kMaxPictureSide = 8192;
inline constexpr std::uint64_t kMaxPicturePixels = 40'000'000;

struct PictureHead {
    enum class Kind {
        NotAPicture,  // no PNG, JPEG, WebP or GIF signature
        Fits,
        TooLarge,
        Unreadable,  // the signature of a picture, but its library cannot read the size
    };
    Kind kind = Kind::NotAPicture;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

PictureHead read_picture_head(std::string_view bytes);

// Fails with a text for the player when the bytes are a picture too large for the page; anything else
// passes. A picture whose size its library cannot read is one the web view (over the same libraries)
// cannot decode either.
Status check_picture(std::string_view bytes);

// The same for a file: its head is read (the whole file, up to the background size limit, only when
// the head leaves the size open). A path that is no regular file, or cannot be read, passes: it
// holds no picture the page could be given.
Status check_picture_file(const std::filesystem::path& path);
