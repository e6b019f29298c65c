/*
 * Reads a picture's width and height from its header with the library of the format that
 * media_format finds, then weighs them against the side, pixel and frame limits. A PNG's chunks
 * are then walked for animation frames and a JPEG's scans are counted, both through a PngBytes
 * reader, so a file on disk need not be held whole. Each size reader returns an empty Size on any
 * failure, which read_picture_head turns into Unreadable with no sizes.
 */
#include "personal/picture_check.h"

#include <gif_lib.h>
#include <png.h>
#include <webp/decode.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "personal/jpeg_scans.h"
#include "personal/media_check.h"

namespace {

// read stays false in the default value each reader returns on failure, so the sides of an unread
// Size are never reported.
struct Size {
    bool read = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

Size png_size(std::string_view bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // The simplified reader stops at the first image data and keeps its setjmp inside libpng.
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
    const Size size{true, image.width, image.height};
    // Freeing after a successful begin releases what libpng allocated for the read; a failed begin
    // returns above.
    png_image_free(&image);
    return size;
}

// manager must stay first: libjpeg hands back info->err as a pointer to it, and jpeg_stop casts
// that pointer to the whole JpegError to reach jump.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Stands in for libjpeg's default error_exit, which would end the process, by jumping back to the
// setjmp in jpeg_size.
[[noreturn]] void jpeg_stop(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    std::longjmp(error->jump, 1);
}

// Warnings and message output are silenced, so a bad file prints nothing.
void jpeg_quiet(j_common_ptr, int) {}
void jpeg_no_output(j_common_ptr) {}

// Only plain C objects live in this frame: libjpeg reports errors by a jump out of its calls.
Size jpeg_size(std::string_view bytes) {
    jpeg_decompress_struct info;
    JpegError error;
    // Zeroed first so that a jump back from any later libjpeg call finds the struct in a known
    // state before it is destroyed.
    std::memset(&info, 0, sizeof info);
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpeg_stop;
    error.manager.emit_message = jpeg_quiet;
    error.manager.output_message = jpeg_no_output;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return {};
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    // Any result other than JPEG_HEADER_OK leaves read false; the sides are still copied but never
    // reported.
    const int read = jpeg_read_header(&info, TRUE);
    const Size size{read == JPEG_HEADER_OK, info.image_width, info.image_height};
    jpeg_destroy_decompress(&info);
    return size;
}

Size webp_size(std::string_view bytes) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &features) != VP8_STATUS_OK)
        return {};
    // Non-positive sides are refused before the casts to unsigned.
    if (features.width <= 0 || features.height <= 0) return {};
    return {true, static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height)};
}

struct GifInput {
    std::string_view bytes;
    std::size_t at = 0;
};

// Serves giflib from memory: a negative request counts as 0, and one past the end is cut to what
// remains, so asking for 10 bytes with 4 left copies and returns 4.
int gif_read(GifFileType* gif, GifByteType* out, int wanted) {
    auto* input = static_cast<GifInput*>(gif->UserData);
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(wanted, 0)), input->bytes.size() - input->at);
    std::memcpy(out, input->bytes.data() + input->at, n);
    input->at += n;
    return static_cast<int>(n);
}

// The logical screen, grown to the first frame when that is larger: the web view draws the first
// frame whole whatever the screen says.
Size gif_size(std::string_view bytes) {
    GifInput input{bytes};
    int error = 0;
    GifFileType* opened = DGifOpen(&input, gif_read, &error);
    if (!opened) return {};
    // The deleter closes the file on every return, the error returns inside the loop included.
    const std::unique_ptr<GifFileType, void (*)(GifFileType*)> gif(opened, [](GifFileType* g) {
        int ignored = 0;
        DGifCloseFile(g, &ignored);
    });
    std::uint64_t width = static_cast<std::uint64_t>(std::max(gif->SWidth, 0));
    std::uint64_t height = static_cast<std::uint64_t>(std::max(gif->SHeight, 0));
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif.get(), &record) != GIF_OK) return {};
        if (record == TERMINATE_RECORD_TYPE) break;
        // An extension is skipped block by block until giflib hands back a null block.
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) != GIF_OK) return {};
            while (block)
                if (DGifGetExtensionNext(gif.get(), &block) != GIF_OK) return {};
            continue;
        }
        // Any other record, or a descriptor giflib cannot read, makes the whole picture
        // unreadable.
        if (record != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif.get()) != GIF_OK) return {};
        const GifImageDesc& frame = gif->Image;
        // Example: a 100 × 100 screen with a first frame at Left 50 and 80 wide gives a width of
        // max(100, 50 + 80) = 130.
        width = std::max<std::uint64_t>(width, static_cast<std::uint64_t>(std::max(frame.Left, 0)) +
                                                   static_cast<std::uint64_t>(std::max(frame.Width, 0)));
        height = std::max<std::uint64_t>(height, static_cast<std::uint64_t>(std::max(frame.Top, 0)) +
                                                     static_cast<std::uint64_t>(std::max(frame.Height, 0)));
        // Only the first frame is measured.
        break;
    }
    if (width == 0 || height == 0) return {};
    return {true, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

}  // namespace

PictureHead read_picture_head(std::string_view bytes) { return read_picture_head(bytes, bytes_in_memory(bytes)); }

PictureHead read_picture_head(std::string_view head, const PngBytes& file) {
    Size size;
    // frames stays 1 for every format but PNG.
    std::uint64_t frames = 1;
    switch (media_format(head)) {
        case MediaFormat::Png:
            size = png_size(head);
            if (size.read) {
                const PngAnimation animation = read_png_animation(file, size.width, size.height);
                // A malformed animation reports no size at all.
                if (animation.kind == PngAnimation::Kind::Malformed) return {PictureHead::Kind::Unreadable};
                frames = animation.frames;
            }
            break;
        case MediaFormat::Jpeg:
            size = jpeg_size(head);
            // TooManyScans carries the sides, but frames stays 1.
            if (size.read && count_jpeg_scans(file) > kMaxJpegScans)
                return {PictureHead::Kind::TooManyScans, size.width, size.height};
            break;
        case MediaFormat::Gif: size = gif_size(head); break;
        case MediaFormat::WebP: size = webp_size(head); break;
        // Unknown signatures return the default PictureHead, which is NotAPicture.
        default: return {};
    }
    if (!size.read) return {PictureHead::Kind::Unreadable};
    // Sides first: within them the product of canvas and frames cannot overflow.
    const bool fits = size.width <= kMaxPictureSide && size.height <= kMaxPictureSide && frames <= kMaxPngFrames &&
                      std::uint64_t{size.width} * size.height * frames <= kMaxPicturePixels;
    return {fits ? PictureHead::Kind::Fits : PictureHead::Kind::TooLarge, size.width, size.height, frames};
}

