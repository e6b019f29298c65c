/*
 * Tests that read_picture_head sorts PNG, JPEG, WebP and GIF bytes by their header alone into
 * fitting, too large, unreadable or not a picture, and that check_picture and check_picture_file
 * agree with it. check_picture holds a value when the picture may pass and an error message when
 * it is too large. Bytes that yield no size also pass, since they are left to their byte cap. The
 * file checks read as far as the file goes and never open what is not a regular file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "personal/picture_check.h"
#include "support/picture_fixtures.h"
#include "support/png_fixture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A picture of the size the testers imported: 16000 × 16000, one bit a pixel, a few hundred KB.
std::string huge_png() { return make_png({.width = 16000, .height = 16000, .color_type = 0, .bit_depth = 1}); }

using Kind = PictureHead::Kind;

}  // namespace

TEST(PictureCheck, EachFormatIsReadByItsHeader) {
    struct Case {
        const char* name;
        std::string bytes;
        Kind kind;
        std::uint32_t width, height;
    };
    // The limits traced: 8192 × 4096 is 33,554,432 pixels and fits, while 8000 × 5001 is
    // 40,008,000 and passes the 40 megapixel cap though both sides are in range. The far-placed
    // GIF frame makes the width 9000 + 1 = 9001, and the height stays the screen's 16.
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
        // check_picture must succeed for exactly the cases the header calls fitting.
        EXPECT_EQ(check_picture(c.bytes).has_value(), c.kind == Kind::Fits) << c.name;
    }
    // The message names the picture's own sides and both limits.
    EXPECT_EQ(check_picture(huge_png()).error(),
              "Картинка слишком большая: 16000×16000 пикселей (можно до 8192 по стороне и до 40 мегапикселей)");
    // A one-bit 16000² PNG is small as bytes but huge once decoded, so only the header check can
    // stop it.
    EXPECT_LT(huge_png().size(), 1'000'000u) << "the fixture is as small as the reproduction's";
}

// Bytes no library reads a size from cannot be decoded by the web view either: their byte cap is
// their bound.
TEST(PictureCheck, WhatGivesNoSizeIsLeftToItsByteCap) {
    std::string broken_png = make_png({.width = 16000, .height = 16000, .color_type = 0, .bit_depth = 1});
    // Byte 29 is the first CRC byte: 8 for the signature, 4 for the length, 4 for "IHDR" and 13 of
    // header data.
    broken_png[29] ^= 0x55;  // IHDR's CRC no longer matches
    const struct {
        const char* name;
        std::string bytes;
        Kind kind;
    } cases[] = {
        {"empty", "", Kind::NotAPicture},
        {"text", "hello", Kind::NotAPicture},
        {"a video", std::string("\x1a\x45\xdf\xa3", 4) + std::string(64, '\0'), Kind::NotAPicture},
        {"half a signature", "\x89PNG", Kind::NotAPicture},
        {"a png whose header does not read", broken_png, Kind::Unreadable},
        {"a jpeg cut before its frame", std::string("\xff\xd8\xff\xe0\x00\x10", 6), Kind::Unreadable},
        {"a gif cut in its screen", "GIF89a\x10", Kind::Unreadable},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_picture_head(c.bytes).kind, c.kind) << c.name;
        // Unreadable or unknown bytes still pass, so check_picture holds a value here.
        EXPECT_TRUE(check_picture(c.bytes)) << c.name;
    }
}

TEST(PictureCheck, FilesAreReadAsFarAsTheirSize) {
    TempDir dir;
    // A JPEG whose frame header lies past 200 KB of metadata is still read, whole.
    const std::string jpeg = make_jpeg(16000, 16000);
    // Keeps SOI, then puts four APP1 segments between it and the rest. Each length field is 65002
    // (0xFDEA), which fits the 16-bit length, and together they push the frame header past 260 KB.
    std::string padded = jpeg.substr(0, 2);
    for (int i = 0; i < 4; ++i) {
        const std::string body(65000, 'm');
        padded += "\xff\xe1";
        padded += static_cast<char>((body.size() + 2) >> 8);
        padded += static_cast<char>((body.size() + 2) & 0xff);
        padded += body;
    }
    padded += jpeg.substr(2);
    // Confirms the padded bytes are refused in memory before the file path is tried.
    ASSERT_EQ(read_picture_head(padded).kind, Kind::TooLarge);
    write_file(dir.path() / "deep.jpg", padded);
    EXPECT_FALSE(check_picture_file(dir.path() / "deep.jpg"));

    write_file(dir.path() / "huge.png", huge_png());
    EXPECT_FALSE(check_picture_file(dir.path() / "huge.png"));
    write_file(dir.path() / "fine.webp", make_webp(640, 480));
    EXPECT_TRUE(check_picture_file(dir.path() / "fine.webp"));

    // Nothing that is no regular file is opened: a pipe would hold the read for good.
    ASSERT_EQ(::mkfifo((dir.path() / "pipe.png").c_str(), 0600), 0);
    // A FIFO, a directory and a missing path all pass, because none is opened as a picture.
    EXPECT_TRUE(check_picture_file(dir.path() / "pipe.png"));
    fs::create_directory(dir.path() / "folder.png");
    EXPECT_TRUE(check_picture_file(dir.path() / "folder.png"));
    EXPECT_TRUE(check_picture_file(dir.path() / "missing.png"));
}
