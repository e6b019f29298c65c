// The pictures of bench/picture_memory that need an encoder: an animated GIF and an animated WebP of
// 300 full 1080p frames (giflib, libwebp's animation encoder), each played once and ending on a
// frame of one colour the benchmark looks for on the screen, and the largest JPEG the launcher
// takes: progressive, 8192 × 4882, with as many scans as it takes.
//   bench_picture_files <folder>   writes frames.gif, frames.webp and largest.jpg there
#include <gif_lib.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "personal/jpeg_scans.h"
#include "support/picture_fixtures.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 300;
constexpr int kFrameMs = 100;
// The last frame's colour, which no other frame has.
constexpr std::uint8_t kLast[3] = {255, 0, 255};

// Frame i: vertical bands 120 pixels wide of two colours of its own; the last frame all kLast.
void band_colour(int frame, int band, std::uint8_t out[3]) {
    if (frame == kFrames - 1) {
        for (int c = 0; c < 3; ++c) out[c] = kLast[c];
        return;
    }
    out[0] = static_cast<std::uint8_t>(frame * 13 % 200);
    out[1] = static_cast<std::uint8_t>(band ? 200 : 40);
    out[2] = static_cast<std::uint8_t>((frame * 7 + band * 90) % 200);
}
int band_at(int x) { return x / 120 % 2; }

bool write_gif(const std::string& path) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (!gif) return false;
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, nullptr) == GIF_OK;
    std::vector<GifPixelType> row(kWidth);
    for (int x = 0; x < kWidth; ++x) row[x] = static_cast<GifPixelType>(band_at(x));
    for (int frame = 0; ok && frame < kFrames; ++frame) {
        // Each frame brings its two colours in a map of its own.
        GifColorType colours[2];
        for (int band = 0; band < 2; ++band) {
            std::uint8_t rgb[3];
            band_colour(frame, band, rgb);
            colours[band] = {rgb[0], rgb[1], rgb[2]};
        }
        ColorMapObject* map = GifMakeMapObject(2, colours);
        GraphicsControlBlock control{DISPOSE_DO_NOT, false, kFrameMs / 10, NO_TRANSPARENT_COLOR};
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        ok = map && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK &&
             EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, map) == GIF_OK;
        for (int y = 0; ok && y < kHeight; ++y) ok = EGifPutLine(gif, row.data(), kWidth) == GIF_OK;
        GifFreeMapObject(map);
    }
    // No loop extension: played once.
    return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

bool write_webp(const std::string& path) {
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options)) return false;
    options.anim_params.loop_count = 1;
    options.kmin = 1;  // every frame a key frame of the whole canvas
    options.kmax = 1;
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(kWidth, kHeight, &options);
    WebPConfig config;
    if (!encoder || !WebPConfigInit(&config)) return false;
    config.quality = 30;
    config.method = 0;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
    bool ok = true;
    for (int frame = 0; ok && frame < kFrames; ++frame) {
        for (int x = 0; x < kWidth; ++x) band_colour(frame, band_at(x), &rgb[static_cast<std::size_t>(x) * 3]);
        for (int y = 1; y < kHeight; ++y)
            std::copy(rgb.begin(), rgb.begin() + kWidth * 3, rgb.begin() + static_cast<std::ptrdiff_t>(y) * kWidth * 3);
        WebPPicture picture;
        ok = WebPPictureInit(&picture);
        picture.width = kWidth;
        picture.height = kHeight;
        ok = ok && WebPPictureImportRGB(&picture, rgb.data(), kWidth * 3) &&
             WebPAnimEncoderAdd(encoder, &picture, frame * kFrameMs, &config);
        WebPPictureFree(&picture);
    }
    WebPData data;
    WebPDataInit(&data);
    ok = ok && WebPAnimEncoderAdd(encoder, nullptr, kFrames * kFrameMs, nullptr) &&
         WebPAnimEncoderAssemble(encoder, &data);
    if (ok) std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.bytes), static_cast<std::streamsize>(data.size));
    WebPDataClear(&data);
    WebPAnimEncoderDelete(encoder);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_picture_files <folder>\n");
        return 2;
    }
    const std::string dir = argv[1];
    if (!write_gif(dir + "/frames.gif") || !write_webp(dir + "/frames.webp")) {
        std::fprintf(stderr, "bench_picture_files: an encoder failed\n");
        return 1;
    }
    // libjpeg's own progressive script has 10 scans; its smallest one repeated up to the bound.
    const std::string jpeg = make_progressive_jpeg(8192, 4882);
    const std::string largest = with_smallest_scan_repeated(jpeg, kMaxJpegScans - count_jpeg_scans(jpeg));
    std::ofstream(dir + "/largest.jpg", std::ios::binary).write(largest.data(), static_cast<std::streamsize>(largest.size()));
    return 0;
}
