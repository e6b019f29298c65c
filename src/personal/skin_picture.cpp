#include "personal/skin_picture.h"

#include <png.h>

#include <memory>
#include <new>
#include <vector>

#include "personal/png_animation.h"

namespace {

// png_image_free may be called on an image that libpng has already freed.
using ImageGuard = std::unique_ptr<png_image, decltype(&png_image_free)>;

}  // namespace

bool is_skin_size(std::uint32_t width, std::uint32_t height) {
    return width > 0 && width % 64 == 0 && (height == width || std::uint64_t{height} * 2 == width);
}

bool is_skin_png(std::string_view bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // libpng's simplified reader reports failures through its return value and keeps its error
    // handling (setjmp) inside the library.
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
    ImageGuard guard(&image, &png_image_free);
    if (image.width > kMaxSkinWidth || !is_skin_size(image.width, image.height)) return false;
    if (read_png_animation(bytes, image.width, image.height).kind != PngAnimation::Kind::Still) return false;
    image.format = PNG_FORMAT_RGBA;
    try {
        std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
        return png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
