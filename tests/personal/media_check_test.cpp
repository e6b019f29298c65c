// The one check of backgrounds: pictures measured by their headers, videos by their streams' headers,
// every other format refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "personal/background_list.h"
#include "personal/jpeg_scans.h"
#include "personal/media_check.h"
#include "personal/picture_check.h"
#include "support/peak_memory.h"
#include "support/picture_fixtures.h"
#include "support/png_fixture.h"
#include "support/temp_dir.h"
#include "support/video_fixtures.h"

namespace fs = std::filesystem;

namespace {

// A picture of the size the testers imported: 16000 × 16000, one bit a pixel, a few hundred KB.
std::string huge_png() { return make_png({.width = 16000, .height = 16000, .color_type = 0, .bit_depth = 1}); }

using Kind = PictureHead::Kind;

const std::string kTooLargeVideo = "Видео слишком большое: ";

std::string webm_of(std::uint16_t width, std::uint16_t height) {
    return mux_video(Muxer::WebM, "video/x-vp8,width=" + std::to_string(width) + ",height=" + std::to_string(height),
                     {{vp8_key_frame(width, height)}, {vp8_inter_frame(), false}});
}

std::string h264_caps(std::uint32_t width, std::uint32_t height, const std::string& config) {
    return "video/x-h264,stream-format=avc,alignment=au,width=" + std::to_string(width) +
           ",height=" + std::to_string(height) + ",codec_data=" + caps_buffer(config);
}

// One H.265 track in Matroska, claimed 1920 × 1080, whose configuration holds this set.
std::string h265_matroska(const H265Sps& sps) {
    return mux_video(Muxer::Matroska,
                     "video/x-h265,stream-format=hvc1,alignment=au,width=1920,height=1080,codec_data=" +
                         caps_buffer(hevc_config({h265_sps(sps)})),
                     {{length_prefixed({std::string("\x26\x01", 2) + std::string(32, 'z')})}});
}

}  // namespace

TEST(MediaCheck, PicturesAreReadByTheirHeaders) {
    struct Case {
        const char* name;
        std::string bytes;
        Kind kind;
        std::uint32_t width, height;
    };
    const Case cases[] = {
        {"png", make_png({.width = 64, .height = 32}), Kind::Fits, 64, 32},
        {"png at the side limit", make_png({.width = 8192, .height = 4096, .color_type = 0, .bit_depth = 1}),
         Kind::Fits, 8192, 4096},
        {"png one past the side", make_png({.width = 8193, .height = 1, .color_type = 0, .bit_depth = 1}),
         Kind::TooLarge, 8193, 1},
        {"png past the pixel count", make_png({.width = 8000, .height = 5001, .color_type = 0, .bit_depth = 1}),
         Kind::TooLarge, 8000, 5001},
        {"png of the reproduction", huge_png(), Kind::TooLarge, 16000, 16000},
        {"jpeg", make_jpeg(1920, 1080), Kind::Fits, 1920, 1080},
        {"jpeg too large", make_jpeg(16000, 16000), Kind::TooLarge, 16000, 16000},
        {"webp", make_webp(1920, 1080), Kind::Fits, 1920, 1080},
        {"webp too large", make_webp(16000, 16000), Kind::TooLarge, 16000, 16000},
        {"gif", make_gif(800, 600), Kind::Fits, 800, 600},
        {"gif too large", make_gif(16000, 16000), Kind::TooLarge, 16000, 16000},
        // The web view grows a small screen to its first frame.
        {"gif whose first frame outgrows its screen", make_gif(16, 16, 16000, 16000), Kind::TooLarge, 16000, 16000},
        {"gif frame placed far out", make_gif(16, 16, 1, 1, 9000, 0), Kind::TooLarge, 9001, 16},
    };
    for (const Case& c : cases) {
        const PictureHead head = read_picture_head(c.bytes);
        EXPECT_EQ(head.kind, c.kind) << c.name;
        EXPECT_EQ(head.width, c.width) << c.name;
        EXPECT_EQ(head.height, c.height) << c.name;
        EXPECT_EQ(check_background_media(c.bytes).has_value(), c.kind == Kind::Fits) << c.name;
    }
    EXPECT_EQ(check_background_media(huge_png()).error(),
              "Картинка слишком большая: 16000×16000 пикселей (можно до 8192 по стороне и до 40 мегапикселей)");
    EXPECT_LT(huge_png().size(), 1'000'000u) << "the fixture is as small as the reproduction's";
}

// The web view keeps every frame of an animated PNG as a whole canvas: the frames count with the
// canvas, within the bounds of a still picture, on bytes and on files alike (the frames of a file lie
// far past any head).
TEST(MediaCheck, AnimatedPngsAreMeasuredByAllTheirFrames) {
    const PngFixture full_hd{.width = 1920, .height = 1080, .color_type = 0, .bit_depth = 1};
    const PngFrame whole{.width = 1920, .height = 1080};
    const PngPieces tiny = png_pieces({.width = 8, .height = 8});
    const struct {
        const char* name;
        std::string bytes;
        std::string text;  // empty: kept
    } cases[] = {
        {"640 x 360, 8 frames", small_animation_apng(), ""},
        {"1920 x 1080, 19 frames", make_apng(full_hd, 19, whole), ""},
        {"1920 x 1080, 20 frames", make_apng(full_hd, 20, whole),
         "Анимация слишком большая: 20 кадров по 1920×1080 пикселей (можно до 8192 по стороне, до 40 мегапикселей "
         "во всех кадрах вместе и до 10000 кадров)"},
        {"the honest 300 frames of 1920 x 1080", make_apng(full_hd, 300, whole),
         "Анимация слишком большая: 300 кадров по 1920×1080"},
        {"the skin's reproduction", many_frames_apng(1024, 1024), "Анимация слишком большая: 20000 кадров по 1024×1024"},
        {"the background's reproduction", many_frames_apng(1920, 1080),
         "Анимация слишком большая: 20000 кадров по 1920×1080"},
        {"1920 x 1080 announcing 20 frames, holding 2", make_apng(full_hd, 2, {}, 20),
         "Анимация слишком большая: 20 кадров по 1920×1080"},
        {"8 x 8, 10,000 frames", make_apng({.width = 8, .height = 8}, 10'000), ""},
        {"8 x 8, announcing 10,001 frames", make_apng({.width = 8, .height = 8}, 2, {}, 10'001),
         "Анимация слишком большая: 10001 кадров по 8×8"},
        {"a frame outside the canvas",
         tiny.head + actl_chunk(1) + tiny.image + fctl_chunk(0, {.x = 8}) +
             fdat_chunk(1, png_frame_data({}, 1, 1)) + tiny.end,
         std::string(kNotMeasuredMedia)},
    };
    TempDir dir;
    for (const auto& c : cases) {
        write_file(dir / "moving.png", c.bytes);
        for (const auto& verdict : {check_background_media(c.bytes), check_background_media_file(dir / "moving.png")}) {
            if (c.text.empty()) {
                EXPECT_TRUE(verdict) << c.name << ": " << verdict.error();
                continue;
            }
            ASSERT_FALSE(verdict) << c.name;
            EXPECT_TRUE(verdict.error().starts_with(c.text)) << c.name << ": " << verdict.error();
        }
    }
    EXPECT_GT(many_frames_apng(1920, 1080).size(), 1'000'000u) << "frames far past the head a file is first read by";
}

// The web view decodes BMP, ICO, TIFF, SVG and AVIF by their content whatever the name; no check
// here measures them, so none is kept. Neither is a picture or video whose size does not read.
// The decoder goes over the whole picture for each scan of a progressive JPEG: a picture that repeats
// its smallest scan is refused past the bound, whatever its size, on bytes and on files alike (the
// scans of a file lie far past any head); what the encoder writes stays a background.
TEST(MediaCheck, JpegsAreBoundedByTheirScans) {
    const std::string progressive = make_progressive_jpeg(1920, 1080);
    ASSERT_EQ(count_jpeg_scans(progressive), 10u) << "libjpeg's own progressive script";
    const std::string too_many =
        "Картинка JPEG слишком долго рисуется: в ней больше 500 проходов (можно до 500)";
    // The reproduction: 8192 × 4882, its smallest scan 200,000 times, about 5 MB.
    const std::string reproduction = with_smallest_scan_repeated(make_progressive_jpeg(8192, 4882), 200'000);
    std::string after_the_end = progressive + with_smallest_scan_repeated(progressive, 600).substr(2);
    const struct {
        const char* name;
        std::string bytes;
        std::string text;  // empty: kept
    } cases[] = {
        {"baseline", make_jpeg(1920, 1080), ""},
        {"progressive", progressive, ""},
        {"500 scans", with_smallest_scan_repeated(progressive, 490), ""},
        {"501 scans", with_smallest_scan_repeated(progressive, 491), too_many},
        {"scans after the end of the image", after_the_end, ""},
        {"the reproduction", reproduction, too_many},
    };
    TempDir dir;
    for (const auto& c : cases) {
        write_file(dir / "scans.jpg", c.bytes);
        for (const auto& verdict : {check_background_media(c.bytes), check_background_media_file(dir / "scans.jpg")}) {
            if (c.text.empty())
                EXPECT_TRUE(verdict) << c.name << ": " << verdict.error();
            else
                EXPECT_EQ(verdict ? "" : verdict.error(), c.text) << c.name;
        }
    }
    EXPECT_GT(reproduction.size(), 4'000'000u);
    // The walk stops past the bound, and a cut file counts the scans it holds.
    EXPECT_EQ(count_jpeg_scans(reproduction), kMaxJpegScans + 1);
    EXPECT_EQ(count_jpeg_scans(progressive.substr(0, progressive.size() / 2)),
              count_jpeg_scans(progressive.substr(0, progressive.size() / 2) + "\xff\xd9"));
}

TEST(MediaCheck, WhatIsNotMeasuredIsRefusedWithOneText) {
    std::string broken_png = huge_png();
    broken_png[29] ^= 0x55;  // IHDR's CRC no longer matches
    const std::string bmp = make_bmp_rle(16000, 16000);
    ASSERT_EQ(bmp.size(), 1080u) << "the reproduction's file";
    const struct {
        const char* name;
        std::string bytes;
        MediaFormat format;
    } cases[] = {
        {"bmp, 16000 × 16000 run-length coded", bmp, MediaFormat::Unknown},
        {"ico holding a png", make_ico(16000, 16000), MediaFormat::Unknown},
        {"tiff", make_tiff(16000, 16000), MediaFormat::Unknown},
        {"svg", make_svg(16000, 16000), MediaFormat::Unknown},
        {"avif", make_avif_head(16000, 16000), MediaFormat::Unknown},
        {"empty", "", MediaFormat::Unknown},
        {"text", "hello", MediaFormat::Unknown},
        {"half a signature", "\x89PNG", MediaFormat::Unknown},
        {"a png whose header does not read", broken_png, MediaFormat::Png},
        {"a jpeg cut before its frame", std::string("\xff\xd8\xff\xe0\x00\x10", 6), MediaFormat::Jpeg},
        {"a gif cut in its screen", "GIF89a\x10", MediaFormat::Gif},
        {"a webm of nothing but its signature", std::string("\x1a\x45\xdf\xa3", 4) + std::string(64, '\0'),
         MediaFormat::Matroska},
        {"an mp4 of nothing but its file type", std::string("\0\0\0\x10" "ftypisom\0\0\0\0", 16) + std::string(64, 'x'),
         MediaFormat::Mp4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(media_format(c.bytes), c.format) << c.name;
        auto verdict = check_background_media(c.bytes);
        ASSERT_FALSE(verdict) << c.name;
        EXPECT_EQ(verdict.error(), kNotMeasuredMedia) << c.name;
    }
}

TEST(MediaCheck, VideosAreMeasuredFromTheirStreams) {
    const std::string huge_sps = h264_sps({.width = 16000, .height = 16000});
    const std::string h264_frame = length_prefixed({h264_idr_slice()});
    const struct {
        const char* name;
        std::string bytes;
        bool fits;
    } cases[] = {
        {"vp8 encoded at 1280 × 720", encoded_webm("vp8enc", 1280, 720, 3), true},
        {"vp9 encoded at 1280 × 720", encoded_webm("vp9enc", 1280, 720, 3), true},
        {"3840 × 2160", webm_of(3840, 2160), true},
        {"2160 × 3840", webm_of(2160, 3840), true},
        {"4096 a side", webm_of(4096, 1024), true},
        {"one past a side", webm_of(4097, 64), false},
        {"past the area", webm_of(4096, 2048), false},
        {"the reproduction: one 16000 × 16000 frame", webm_of(16000, 16000), false},
        // The decoder sizes its pictures by the frame, whatever the track says.
        {"a small track over a large frame",
         mux_video(Muxer::WebM, "video/x-vp8,width=320,height=240", {{vp8_key_frame(16000, 16000)}}), false},
        {"a large track over a small frame",
         mux_video(Muxer::WebM, "video/x-vp8,width=16000,height=16000", {{vp8_key_frame(320, 240)}}), false},
        {"a later key frame grows",
         mux_video(Muxer::WebM, "video/x-vp8,width=640,height=480",
                   {{vp8_key_frame(640, 480)}, {vp8_inter_frame(), false}, {vp8_key_frame(9000, 9000)}}),
         false},
        {"vp9 in mp4", mux_video(Muxer::Mp4, "video/x-vp9,profile=(string)0,chroma-format=(string)4:2:0,"
                                 "chroma-site=(string)mpeg2,bit-depth-luma=(uint)8,bit-depth-chroma=(uint)8,"
                                 "colorimetry=(string)bt709,width=1280,height=720",
                                 {{vp9_frame({.width = 1280, .height = 720})}}),
         true},
        {"h.264 in mp4", mux_video(Muxer::Mp4, h264_caps(1280, 720, avc_config({h264_sps({})})), {{h264_frame}}), true},
        {"h.264 in mp4 whose configuration is too large",
         mux_video(Muxer::Mp4, h264_caps(1280, 720, avc_config({huge_sps})), {{h264_frame}}), false},
        {"h.264 in mp4 with a large set inside a frame",
         mux_video(Muxer::Mp4, h264_caps(1280, 720, avc_config({h264_sps({})})),
                   {{h264_frame}, {length_prefixed({huge_sps, h264_idr_slice()})}}),
         false},
        {"h.265 in matroska", h265_matroska({.width = 1920, .height = 1080}), true},
        // 4K as encoders code it: whole 64-pixel blocks, 16 lines cropped off when shown.
        {"h.265 of 3840 × 2176 cropped to 2160", h265_matroska({.width = 3840, .height = 2176, .crop_bottom = 16}), true},
        {"h.265 in matroska too large", h265_matroska({.width = 8192, .height = 4320}), false},
        {"motion jpeg in matroska",
         mux_video(Muxer::Matroska, "image/jpeg,width=320,height=240", {{make_jpeg(320, 240)}}), true},
        {"vp8 with a thumbnail track",
         mux_tracks(Muxer::Matroska, {{"video/x-vp8,width=64,height=48", {{vp8_key_frame(64, 48)}}},
                                  {"image/jpeg,width=160,height=120", {{make_jpeg(160, 120)}}}}),
         true},
        {"motion jpeg too large",
         mux_video(Muxer::Matroska, "image/jpeg,width=320,height=240", {{make_jpeg(320, 240)}, {make_jpeg(8000, 8000)}}),
         false},
    };
    for (const auto& c : cases) {
        const auto verdict = check_background_media(c.bytes);
        EXPECT_EQ(verdict.has_value(), c.fits) << c.name << ": " << (verdict ? "" : verdict.error());
        if (!c.fits && !verdict) {
            EXPECT_TRUE(verdict.error().starts_with(kTooLargeVideo)) << c.name << ": " << verdict.error();
        }
    }
    EXPECT_EQ(check_background_media(webm_of(16000, 16000)).error(),
              kTooLargeVideo + "16000×16000 пикселей (можно до 4096 по стороне и не больше 3840×2176 по площади)");
}

// A video no header reader here measures is not kept, like a picture of an unknown format: another
// codec, no picture stream at all, no frame that names a size, a file the demuxer cannot take apart.
TEST(MediaCheck, VideosWhoseSizeDoesNotReadAreRefused) {
    const std::string fine = encoded_webm("vp8enc", 320, 240, 2);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"mpeg-4 part 2 in mp4",
         mux_video(Muxer::Mp4, "video/mpeg,mpegversion=4,systemstream=false,width=320,height=240",
                   {{std::string("\0\0\1\xb6", 4) + std::string(32, 'x')}})},
        // A second picture track of a codec no reader here measures: the web view decodes it too.
        {"vp8 with an mpeg-4 part 2 track",
         mux_tracks(Muxer::Matroska, {{"video/x-vp8,width=64,height=48", {{vp8_key_frame(64, 48)}}},
                                      {"video/mpeg,mpegversion=4,systemstream=false,width=64,height=48",
                                       {{std::string("\0\0\1\xb6", 4) + std::string(32, 'x')}}}})},
        {"sound only", encoded_webm("audiotestsrc num-buffers=5 ! opusenc")},
        {"no key frame", mux_video(Muxer::WebM, "video/x-vp8,width=320,height=240", {{vp8_inter_frame(), false}})},
        {"cut after its header", fine.substr(0, 60)},
    };
    for (const auto& c : cases) {
        const auto verdict = check_background_media(c.bytes);
        ASSERT_FALSE(verdict) << c.name;
        EXPECT_EQ(verdict.error(), kNotMeasuredMedia) << c.name;
    }
}

// Measuring reads headers and decodes nothing: the reproduction's frame would take 384 MB in the
// decoder alone.
TEST(MediaCheck, MeasuringAVideoDecodesNothing) {
    const std::string huge = webm_of(16000, 16000);
    const std::string fine = encoded_webm("vp8enc", 1280, 720, 3);
    ASSERT_TRUE(check_background_media(fine));  // GStreamer and its demuxer are loaded before the peak
    const std::uint64_t before = resident_memory_bytes();
    reset_peak_memory();
    EXPECT_FALSE(check_background_media(huge));
    EXPECT_TRUE(check_background_media(fine));
    EXPECT_LT(peak_memory_bytes(), before + (32u << 20) * kSanitizedMemoryFactor);
}

// Both demuxers inflate compressed data with no bound of their own: a Matroska track compressed frame
// by frame, an MP4's compressed movie header. A file of a few hundred kilobytes would take 256 MB in
// the launcher before a header is seen; it is refused before it is demuxed.
TEST(MediaCheck, CompressedContainersAreNotInflated) {
    constexpr std::uint64_t kInflated = 256ull << 20;
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"matroska, a zlib track", compressed_matroska(kInflated)},
        {"mp4, a zlib movie header", compressed_mp4(kInflated)},
    };
    ASSERT_TRUE(check_background_media(background_of("x.webm")));  // GStreamer is loaded before the peak
    for (const auto& c : cases) {
        ASSERT_LT(c.bytes.size(), 2u << 20) << c.name;
        const std::uint64_t before = resident_memory_bytes();
        reset_peak_memory();
        const auto verdict = check_background_media(c.bytes);
        ASSERT_FALSE(verdict) << c.name;
        EXPECT_EQ(verdict.error(), kNotMeasuredMedia) << c.name;
        EXPECT_LT(peak_memory_bytes(), before + (32u << 20) * kSanitizedMemoryFactor) << c.name;
    }
}

TEST(MediaCheck, FilesAreReadAsFarAsTheirFormatNeeds) {
    TempDir dir;
    // A JPEG whose frame header lies past 200 KB of metadata is still read, whole.
    const std::string jpeg = make_jpeg(16000, 16000);
    std::string padded = jpeg.substr(0, 2);
    for (int i = 0; i < 4; ++i) {
        const std::string body(65000, 'm');
        padded += "\xff\xe1";
        padded += static_cast<char>((body.size() + 2) >> 8);
        padded += static_cast<char>((body.size() + 2) & 0xff);
        padded += body;
    }
    padded += jpeg.substr(2);
    ASSERT_EQ(read_picture_head(padded).kind, Kind::TooLarge);
    write_file(dir / "deep.jpg", padded);
    EXPECT_FALSE(check_background_media_file(dir / "deep.jpg"));

    write_file(dir / "huge.png", huge_png());
    EXPECT_FALSE(check_background_media_file(dir / "huge.png"));
    write_file(dir / "fine.webp", make_webp(640, 480));
    EXPECT_TRUE(check_background_media_file(dir / "fine.webp"));
    write_file(dir / "bmp.png", make_bmp_rle(16000, 16000));
    EXPECT_EQ(check_background_media_file(dir / "bmp.png").error(), kNotMeasuredMedia);

    // A video is read from the file as the demuxer asks, larger than any head.
    const std::string clip = encoded_webm(
        "videotestsrc pattern=snow num-buffers=10 ! video/x-raw,width=1280,height=720,framerate=30/1 ! "
        "vp8enc deadline=1 target-bitrate=8000000");
    ASSERT_GT(clip.size(), 64u * 1024);
    write_file(dir / "clip.webm", clip);
    EXPECT_TRUE(check_background_media_file(dir / "clip.webm"));
    write_file(dir / "huge.webm", webm_of(16000, 16000));
    EXPECT_TRUE(check_background_media_file(dir / "huge.webm").error().starts_with(kTooLargeVideo));
    write_file(dir / "moov-last.mp4",
               mux_video(Muxer::Mp4, h264_caps(1280, 720, avc_config({h264_sps({.width = 16000, .height = 16000})})),
                         {{length_prefixed({h264_idr_slice()})}}));
    EXPECT_TRUE(check_background_media_file(dir / "moov-last.mp4").error().starts_with(kTooLargeVideo));
    fs::create_symlink(dir / "clip.webm", dir / "link.webm");
    EXPECT_TRUE(check_background_media_file(dir / "link.webm"));
}

// What is no regular file within the size limit is never opened or read: a pipe would hold the read
// for good, a device may act on an open, a sparse file of a gigabyte would be read whole.
TEST(MediaCheck, OnlyRegularFilesWithinTheLimit) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.png");
    fs::create_symlink("/dev/zero", dir / "device.webm");
    fs::create_symlink(dir / "pipe.png", dir / "to-pipe.gif");
    const int sock = bound_socket(dir / "socket.jpg");
    write_file(dir / "sparse.png", make_png({.width = 64, .height = 64}));
    fs::resize_file(dir / "sparse.png", 1ull << 30);
    write_file(dir / "past-limit.png", make_png({.width = 64, .height = 64}));
    fs::resize_file(dir / "past-limit.png", kBackgroundSizeLimit + 1);
    write_file(dir / "at-limit.png", make_png({.width = 64, .height = 64}));
    fs::resize_file(dir / "at-limit.png", kBackgroundSizeLimit);

    for (const char* name : {"pipe.png", "folder.png", "device.webm", "to-pipe.gif", "socket.jpg", "sparse.png",
                             "past-limit.png", "missing.png"})
        EXPECT_FALSE(check_background_media_file(dir / name)) << name;
    EXPECT_TRUE(check_background_media_file(dir / "at-limit.png"));
    ::close(sock);
}

// A stored background is named by what the check found: the page plays a file as a video by its
// ending alone.
TEST(MediaCheck, TheFormatFoundNamesTheFile) {
    const struct {
        const char* name;
        MediaFormat format;
        const char* ending;
    } formats[] = {
        {"x.png", MediaFormat::Png, ".png"},     {"x.jpg", MediaFormat::Jpeg, ".jpg"},
        {"x.webp", MediaFormat::WebP, ".webp"},  {"x.gif", MediaFormat::Gif, ".gif"},
        {"x.webm", MediaFormat::Matroska, ".webm"}, {"x.mp4", MediaFormat::Mp4, ".mp4"},
    };
    TempDir dir;
    for (const auto& f : formats) {
        const std::string& bytes = background_of(f.name);
        EXPECT_EQ(measured_media_format(bytes), f.format) << f.name;
        EXPECT_EQ(media_file_ending(f.format), f.ending) << f.name;
        write_file(dir.path() / "no-ending", bytes);
        EXPECT_EQ(media_format_of_file(dir.path() / "no-ending"), f.format) << f.name;
        // A picture named as a video and the other way round take the ending of what they hold.
        EXPECT_EQ(name_for_format("17-clip.webm", f.format), std::string("17-clip") + f.ending) << f.name;
        EXPECT_EQ(name_for_format("17-Photo.GIF", f.format),
                  f.format == MediaFormat::Gif ? std::string("17-Photo.GIF") : std::string("17-Photo") + f.ending)
            << f.name;
    }
    EXPECT_EQ(measured_media_format(make_bmp_rle(16000, 16000)).error(), kNotMeasuredMedia);
    EXPECT_TRUE(measured_media_format(huge_png()).error().starts_with("Картинка слишком большая: 16000×16000"));
    EXPECT_EQ(media_file_ending(MediaFormat::Unknown), "");
    EXPECT_EQ(media_format_of_file(dir.path() / "missing"), MediaFormat::Unknown);
    EXPECT_EQ(media_format_of_file(dir.path()), MediaFormat::Unknown);

    const struct {
        const char* name;
        MediaFormat format;
        bool names;
    } endings[] = {
        {"a.png", MediaFormat::Png, true},       {"a.PNG", MediaFormat::Png, true},
        {"a.jpg", MediaFormat::Jpeg, true},      {"a.JPEG", MediaFormat::Jpeg, true},
        {"a.webm", MediaFormat::Matroska, true}, {"a.mkv", MediaFormat::Matroska, false},
        {"a.webm", MediaFormat::Png, false},     {"a.png", MediaFormat::Mp4, false},
        {"a.png.webm", MediaFormat::Png, false}, {"png", MediaFormat::Png, false},
        {"", MediaFormat::Png, false},           {"a.png", MediaFormat::Unknown, false},
    };
    for (const auto& e : endings) EXPECT_EQ(ending_names_format(e.name, e.format), e.names) << e.name;

    // A name at the folder entry's limit that grows with its new ending still fits one.
    const std::string longest = std::string(251, 'n') + ".gif";
    const std::string renamed = name_for_format(longest, MediaFormat::Matroska);
    EXPECT_EQ(renamed.size(), 255u);
    EXPECT_TRUE(renamed.ends_with("n.webm")) << renamed;
}
