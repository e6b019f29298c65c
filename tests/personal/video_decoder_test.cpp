// The video check against the web view's own decoders: crafted streams of each profile and format the
// check keeps and of each it refuses, at and past the bounds, measured by the check and decoded by
// GStreamer (the demuxers and decoders the web view plays them with) in the same test. A kept stream
// measures as its decoder opens it: the coded size, which is the decoder's own where it crops nothing
// and the size before its cropping where it does. A refused stream is not measured at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "personal/media_check.h"
#include "personal/video_check.h"
#include "support/picture_fixtures.h"
#include "support/video_fixtures.h"

namespace {

using Size = DecodedVideo::Size;

VideoBytes bytes_of_file(const std::string& file) {
    return {file.size(), [&file](std::uint64_t offset, std::span<char> out) {
                if (offset > file.size() || out.size() > file.size() - offset) return false;
                std::memcpy(out.data(), file.data() + offset, out.size());
                return true;
            }};
}

VideoHead measure(VideoContainer container, const std::string& file) { return measure_video(container, bytes_of_file(file)); }

bool past_bounds(FrameSize size) { return size.longer_side() > kMaxVideoSide || size.pixels() > kMaxVideoPixels; }

// The decoders named decode the file's streams at `shown` (in any order), and the check measures
// `coded`: within the bounds or past them, as that size is.
void expect_measured_as_decoded(const std::string& name, VideoContainer container, const std::string& file,
                                std::vector<std::string> decoders, std::vector<Size> shown, FrameSize coded) {
    DecodedVideo decoded = decode_video(file);
    std::ranges::sort(decoded.decoders);
    std::ranges::sort(decoders);
    auto by_area = [](const Size& a, const Size& b) {
        return std::uint64_t{a.width} * a.height < std::uint64_t{b.width} * b.height;
    };
    std::ranges::sort(decoded.streams, by_area);
    std::ranges::sort(shown, by_area);
    EXPECT_EQ(decoded.decoders, decoders) << name;
    EXPECT_EQ(decoded.streams, shown) << name << ": " << decoded.error;
    const VideoHead head = measure(container, file);
    EXPECT_EQ(head.kind, past_bounds(coded) ? VideoHead::Kind::TooLarge : VideoHead::Kind::Fits) << name;
    EXPECT_EQ(head.size, coded) << name;
}

// An MP4 of intra pictures under this set, the container claiming what the decoder shows.
std::string h264_file(Muxer muxer, const H264Sps& sps, int frames = 2, Size claimed = {}) {
    if (claimed.width == 0) claimed = {sps.width, sps.height - sps.crop_bottom};
    const std::string caps = "video/x-h264,stream-format=avc,alignment=au,width=" + std::to_string(claimed.width) +
                             ",height=" + std::to_string(claimed.height) +
                             ",codec_data=" + caps_buffer(avc_config({h264_sps(sps)}));
    return mux_video(muxer, caps, std::vector<CodedFrame>(frames, {length_prefixed({h264_intra_slice(sps)})}));
}

std::string h264_mp4(const H264Sps& sps, int frames = 2, Size claimed = {}) {
    return h264_file(Muxer::Mp4, sps, frames, claimed);
}

// A Matroska file of one H.265 picture under this set (and a base-layer set before it when the set is
// of another layer).
std::string h265_matroska(const H265Sps& sps, const std::vector<std::string>& more_units = {}) {
    const H265Sps base = sps.layer == 0 ? sps : H265Sps{};
    std::vector<std::string> units = {h265_vps(base), h265_sps(base), h265_pps()};
    units.insert(units.end(), more_units.begin(), more_units.end());
    const std::string caps = "video/x-h265,stream-format=hvc1,alignment=au,width=" + std::to_string(base.width) +
                             ",height=" + std::to_string(base.height - base.crop_bottom) +
                             ",codec_data=" + caps_buffer(hevc_config(units));
    return mux_video(Muxer::Matroska, caps, {{length_prefixed({h265_idr_slice()})}});
}

// An MP4 or Matroska file of one H.265 picture under this set.
std::string h265_file(Muxer muxer, const H265Sps& sps, const std::vector<std::string>& frame_units = {}) {
    const std::string caps = "video/x-h265,stream-format=hvc1,alignment=au,width=" + std::to_string(sps.width) +
                             ",height=" + std::to_string(sps.height - sps.crop_bottom) +
                             ",codec_data=" + caps_buffer(hevc_config({h265_vps(sps), h265_sps(sps), h265_pps()}));
    std::vector<std::string> units = frame_units;
    units.push_back(h265_idr_slice());
    return mux_video(muxer, caps, {{length_prefixed(units)}});
}

std::string raw_video(const std::string& format, std::uint32_t width, std::uint32_t height, int frames) {
    return "videotestsrc pattern=black num-buffers=" + std::to_string(frames) + " ! video/x-raw,format=" + format +
           ",width=" + std::to_string(width) + ",height=" + std::to_string(height) + ",framerate=25/1";
}

// A video track of real VP8 frames, to sit beside another track.
MuxedTrack vp8_track(std::uint32_t width, std::uint32_t height) {
    MuxedTrack track{"video/x-vp8,width=" + std::to_string(width) + ",height=" + std::to_string(height), {}};
    for (const std::string& frame : encoded_frames(raw_video("I420", width, height, 2) + " ! vp8enc deadline=1"))
        track.frames.push_back({frame, (static_cast<unsigned char>(frame[0]) & 1u) == 0});
    return track;
}

MuxedTrack jpeg_track(std::uint16_t width, std::uint16_t height) {
    return {"image/jpeg,width=" + std::to_string(width) + ",height=" + std::to_string(height),
            {{make_jpeg(width, height)}, {make_jpeg(width, height)}}};
}

}  // namespace

TEST(VideoDecoder, H264ProfilesTheCheckKeepsMeasureAsDecoded) {
    struct Case {
        const char* name;
        H264Sps sps;
    };
    const Case cases[] = {
        {"Baseline", {.profile = 66}},
        {"Main, picture order type 0, 1080 lines cropped from 1088",
         {.width = 1920, .height = 1088, .profile = 77, .poc_type = 0, .crop_bottom = 8}},
        {"Extended, picture order type 1", {.width = 640, .height = 480, .profile = 88, .poc_type = 1}},
        {"High with scaling lists, 4096 a side", {.width = 4096, .height = 1024, .profile = 100, .scaling_lists = true}},
        {"High, monochrome", {.width = 320, .height = 240, .profile = 100, .chroma_format = 0}},
        {"High with timing information", {.width = 640, .height = 480, .profile = 100, .timing = true}},
        {"High 10, interlaced", {.width = 1920, .height = 1088, .profile = 110, .bit_depth = 10, .frame_mbs_only = false}},
        {"High 4:2:2, one past a side", {.width = 4112, .height = 1024, .profile = 122, .chroma_format = 2, .bit_depth = 10}},
        {"High 4:4:4 with twelve scaling lists, 3840×2176 cropped to 2160",
         {.width = 3840, .height = 2176, .profile = 244, .chroma_format = 3, .scaling_lists = true, .crop_bottom = 16}},
        {"CAVLC 4:4:4 Intra, past the area", {.width = 3856, .height = 2176, .profile = 44, .chroma_format = 3}},
    };
    for (const Case& c : cases) {
        expect_measured_as_decoded(c.name, VideoContainer::Mp4, h264_mp4(c.sps), {"avdec_h264"},
                                   {{c.sps.width, c.sps.height - c.sps.crop_bottom}}, {c.sps.width, c.sps.height});
    }
}

// Sets of profiles whose syntax the decoder's parser and the standard's disagree on, or that were
// never checked against the decoder: the decoder plays them, the check does not measure them.
TEST(VideoDecoder, H264ProfilesTheCheckRefuses) {
    for (const unsigned profile : {144u, 134u, 135u, 139u, 118u, 128u, 83u, 86u, 138u, 0u, 200u}) {
        const std::string file = h264_mp4({.width = 320, .height = 240, .profile = static_cast<std::uint8_t>(profile)});
        EXPECT_EQ(measure(VideoContainer::Mp4, file).kind, VideoHead::Kind::Unreadable) << profile;
        EXPECT_EQ(check_background_media(file).error(), kNotMeasuredMedia) << profile;
    }
}

// The file the testers found: a set of the old High 4:4:4 profile (144) whose chroma fields a reader
// that skips them takes for part of the size, in an MP4 claiming 64×48. The decoder opens it at
// 7680×4320.
TEST(VideoDecoder, TheReproductionOfProfile144IsRefused) {
    const H264Sps sps{.width = 7680, .height = 4320, .profile = 144};
    const std::string file = h264_mp4(sps, 3, {64, 48});
    const DecodedVideo decoded = decode_video(file);
    ASSERT_EQ(decoded.streams, (std::vector<Size>{{7680, 4320}})) << decoded.error;
    EXPECT_EQ(measure(VideoContainer::Mp4, file).kind, VideoHead::Kind::Unreadable);
    EXPECT_EQ(check_background_media(file).error(), kNotMeasuredMedia);
}

// The decoder takes a frame shaped like a configuration for one, and a set for a set wherever a
// configuration lists it; it then decodes at that set's size. The check reads both the same way.
TEST(VideoDecoder, H264SetsWhereTheDecoderFindsThem) {
    const H264Sps small{.width = 64, .height = 48, .profile = 100};
    const H264Sps large{.width = 4112, .height = 64, .profile = 100};
    const std::string caps = "video/x-h264,stream-format=avc,alignment=au,width=64,height=48,codec_data=";
    std::string config = avc_config({h264_sps(large)});
    config[2] = 0;
    expect_measured_as_decoded(
        "a configuration in a frame", VideoContainer::Mp4,
        mux_video(Muxer::Mp4, caps + caps_buffer(avc_config({h264_sps(small)})),
                  {{length_prefixed({h264_intra_slice(small)})}, {config}, {length_prefixed({h264_intra_slice(large)})}}),
        {"avdec_h264"}, {{4112, 64}}, {4112, 64});

    // The small set, then a picture parameter set and the large set in the list of picture sets; a
    // picture parameter set in the stream takes up the large one.
    std::string listed = avc_config({h264_sps(small)});
    const std::size_t pictures = 6 + 2 + h264_sps(small).size();
    listed[pictures] = 2;
    const std::string set = h264_sps(large);
    listed += std::string(1, '\0') + static_cast<char>(set.size()) + set;
    expect_measured_as_decoded("a set listed among the picture sets", VideoContainer::Mp4,
                               mux_video(Muxer::Mp4, caps + caps_buffer(listed),
                                         {{length_prefixed({h264_pps(), h264_intra_slice(large)})}}),
                               {"avdec_h264"}, {{4112, 64}}, {4112, 64});
}

TEST(VideoDecoder, H265ProfilesTheCheckKeepsMeasureAsDecoded) {
    struct Case {
        const char* name;
        H265Sps sps;
    };
    const Case cases[] = {
        {"Main", {}},
        {"Main 10", {.width = 1920, .height = 1080, .profile = 2, .bit_depth = 10}},
        {"Main Still Picture", {.width = 640, .height = 480, .profile = 3}},
        {"range extensions, 4:4:4", {.width = 640, .height = 480, .profile = 4, .chroma_format = 3}},
        {"no profile number, Main compatible", {.width = 320, .height = 240, .profile = 0, .compatible = 1}},
        {"sub-layers", {.width = 640, .height = 480, .sub_layers = 2}},
        // 4K as encoders code it: whole 64-pixel blocks, the window cropping 16 lines off.
        {"3840×2176 cropped to 2160", {.width = 3840, .height = 2176, .crop_bottom = 16}},
        {"4096 a side", {.width = 4096, .height = 1024}},
        {"past a side", {.width = 4104, .height = 64}},
        {"past the area", {.width = 3848, .height = 2176}},
    };
    for (const Case& c : cases) {
        expect_measured_as_decoded(c.name, VideoContainer::Matroska, h265_matroska(c.sps), {"avdec_h265"},
                                   {{c.sps.width, c.sps.height - c.sps.crop_bottom}}, {c.sps.width, c.sps.height});
    }
}

TEST(VideoDecoder, H265SetsTheCheckRefuses) {
    for (const unsigned profile : {5u, 9u}) {
        const std::string file = h265_matroska({.profile = profile});
        EXPECT_EQ(measure(VideoContainer::Matroska, file).kind, VideoHead::Kind::Unreadable) << profile;
    }
    // A set of a second layer naming 7680×4320: the decoder skips it and decodes the first layer.
    const std::string layered = h265_matroska({}, {h265_sps({.width = 7680, .height = 4320, .layer = 1})});
    const DecodedVideo decoded = decode_video(layered);
    EXPECT_EQ(decoded.streams, (std::vector<Size>{{1280, 720}})) << decoded.error;
    EXPECT_EQ(measure(VideoContainer::Matroska, layered).kind, VideoHead::Kind::Unreadable);
}

TEST(VideoDecoder, Vp8AndVp9MeasureAsDecoded) {
    struct Case {
        const char* name;
        std::string raw;  // the source, up to the encoder
        const char* encoder;
        const char* decoder;
        Size size;
    };
    const Case cases[] = {
        {"vp8", raw_video("I420", 64, 48, 2), "vp8enc", "avdec_vp8", {64, 48}},
        {"vp8, 4096 a side", raw_video("I420", 4096, 16, 1), "vp8enc", "avdec_vp8", {4096, 16}},
        {"vp8, past a side", raw_video("I420", 4112, 16, 1), "vp8enc", "avdec_vp8", {4112, 16}},
        {"vp8, 3840×2176", raw_video("I420", 3840, 2176, 1), "vp8enc", "avdec_vp8", {3840, 2176}},
        {"vp9 profile 0", raw_video("I420", 66, 50, 2), "vp9enc", "avdec_vp9", {66, 50}},
        {"vp9 profile 1 (4:4:4)", raw_video("Y444", 64, 48, 2), "vp9enc", "avdec_vp9", {64, 48}},
        {"vp9 profile 2 (10 bits)", raw_video("I420_10LE", 64, 48, 2), "vp9enc", "avdec_vp9", {64, 48}},
        {"vp9 profile 3 (4:4:4, 10 bits)", raw_video("Y444_10LE", 64, 48, 2), "vp9enc", "avdec_vp9", {64, 48}},
        {"vp9, past a side", raw_video("I420", 4098, 16, 1), "vp9enc", "avdec_vp9", {4098, 16}},
        {"vp9, past the area", raw_video("I420", 3842, 2176, 1), "vp9enc", "avdec_vp9", {3842, 2176}},
    };
    for (const Case& c : cases) {
        const std::string file = encoded_webm(c.raw + " ! " + c.encoder + " deadline=1 cpu-used=8 lag-in-frames=0");
        expect_measured_as_decoded(c.name, VideoContainer::Matroska, file, {c.decoder}, {c.size},
                                   {c.size.width, c.size.height});
    }
}

// A block without a superframe index is one frame to the web view's decoder: what follows the first
// frame (zero bytes, then a key frame of its own) is not decoded. The reproductions: a 64×64 WebM whose
// first block is a key frame, 16 zero bytes and a key frame of 7680×4320, and the same in block 60 of
// 90. The check reads one frame a block as well, and measures what the decoder shows.
TEST(VideoDecoder, Vp9FramesAfterTheFirstOfABlockAreNotDecoded) {
    const std::vector<std::string> small =
        encoded_frames(raw_video("I420", 64, 64, 90) + " ! vp9enc deadline=1 cpu-used=8 lag-in-frames=0");
    const std::vector<std::string> large =
        encoded_frames(raw_video("I420", 7680, 4320, 1) + " ! vp9enc deadline=1 cpu-used=8 lag-in-frames=0");
    ASSERT_EQ(small.size(), 90u);
    ASSERT_NE(static_cast<unsigned char>(large[0].back()) & 0xe0, 0xc0) << "a plain frame, not a superframe";
    const std::string behind = std::string(16, '\0') + large[0];
    for (const std::size_t block : {std::size_t{0}, std::size_t{59}}) {
        std::vector<CodedFrame> frames;
        for (std::size_t i = 0; i < small.size(); ++i)
            frames.push_back({i == block ? small[i] + behind : small[i], (static_cast<unsigned char>(small[i][0]) & 4u) == 0});
        if (block != 0) {
            // Block 60 a key frame of its own, as the encoder makes one when asked.
            frames[block] = {encoded_frames(raw_video("I420", 64, 64, 1) + " ! vp9enc deadline=1 lag-in-frames=0")[0] + behind};
        }
        const std::string file = mux_video(Muxer::WebM, "video/x-vp9,width=64,height=64", frames);
        expect_measured_as_decoded("block " + std::to_string(block + 1), VideoContainer::Matroska, file,
                                   {"avdec_vp9"}, {{64, 64}}, {64, 64});
    }
}

// After a frame shown again the check reads on past zero bytes (a decoder that did would decode what
// follows as a frame of its own); the web view's decoder takes the frame alone. The check measures the
// larger size: such a file is refused though it would play at its own.
TEST(VideoDecoder, Vp9FrameAfterOneShownAgain) {
    const std::vector<std::string> small = encoded_frames(raw_video("I420", 64, 48, 1) + " ! vp9enc deadline=1 lag-in-frames=0");
    const std::vector<std::string> large = encoded_frames(raw_video("I420", 4104, 16, 1) + " ! vp9enc deadline=1 lag-in-frames=0");
    ASSERT_NE(static_cast<unsigned char>(large[0].back()) & 0xe0, 0xc0) << "a plain frame, not a superframe";
    const std::string shown_again = vp9_frame({.type = Vp9Frame::Type::ShowExisting});
    const std::string file = mux_video(Muxer::WebM, "video/x-vp9,width=64,height=48",
                                       {{small[0]}, {shown_again + std::string(2, '\0') + large[0], false}});
    expect_measured_as_decoded("a key frame after one shown again", VideoContainer::Matroska, file, {"avdec_vp9"},
                               {{64, 48}}, {4104, 16});
}

// A Motion JPEG track (a thumbnail or a cover beside the video, or the video itself) is measured by
// its frames' JPEG headers; its decoder draws each at the size its header names.
TEST(VideoDecoder, MotionJpegTracksAreMeasured) {
    const H264Sps sps{.width = 64, .height = 48};
    const MuxedTrack h264{"video/x-h264,stream-format=avc,alignment=au,width=64,height=48,codec_data=" +
                              caps_buffer(avc_config({h264_sps(sps)})),
                          {{length_prefixed({h264_intra_slice(sps)})}, {length_prefixed({h264_intra_slice(sps)})}}};
    expect_measured_as_decoded("vp8 and a thumbnail track in matroska", VideoContainer::Matroska,
                               mux_tracks(Muxer::Matroska, {vp8_track(64, 48), jpeg_track(320, 240)}),
                               {"avdec_vp8", "jpegdec"}, {{64, 48}, {320, 240}}, {320, 240});
    expect_measured_as_decoded("h.264 and a thumbnail track in a QuickTime movie", VideoContainer::Mp4,
                               mux_tracks(Muxer::QuickTime, {h264, jpeg_track(160, 120)}), {"avdec_h264", "jpegdec"},
                               {{64, 48}, {160, 120}}, {160, 120});
    expect_measured_as_decoded("motion jpeg alone", VideoContainer::Matroska,
                               mux_tracks(Muxer::Matroska, {jpeg_track(640, 480)}), {"jpegdec"}, {{640, 480}},
                               {640, 480});
    expect_measured_as_decoded("a thumbnail track past a side", VideoContainer::Matroska,
                               mux_tracks(Muxer::Matroska, {vp8_track(64, 48), jpeg_track(4112, 16)}),
                               {"avdec_vp8", "jpegdec"}, {{64, 48}, {4112, 16}}, {4112, 16});
}

// Each pair of codec and container the check keeps, decoded: H.264 in Matroska, H.265 in MP4 and VP9
// in MP4 beside the pairs above, within the bounds and past them.
TEST(VideoDecoder, EveryContainerOfACodecMeasuresAsDecoded) {
    for (const H264Sps& sps : {H264Sps{.width = 640, .height = 480, .profile = 100},
                               H264Sps{.width = 1920, .height = 1088, .profile = 77, .crop_bottom = 8},
                               H264Sps{.width = 4112, .height = 64, .profile = 100}})
        expect_measured_as_decoded("h.264 in matroska", VideoContainer::Matroska, h264_file(Muxer::Matroska, sps),
                                   {"avdec_h264"}, {{sps.width, sps.height - sps.crop_bottom}}, {sps.width, sps.height});
    for (const H265Sps& sps : {H265Sps{}, H265Sps{.width = 3840, .height = 2176, .crop_bottom = 16},
                               H265Sps{.width = 4104, .height = 64}})
        expect_measured_as_decoded("h.265 in mp4", VideoContainer::Mp4, h265_file(Muxer::Mp4, sps), {"avdec_h265"},
                                   {{sps.width, sps.height - sps.crop_bottom}}, {sps.width, sps.height});
    for (const Size size : {Size{66, 50}, Size{1920, 1080}, Size{4098, 16}}) {
        const auto frames = encoded_frames(raw_video("I420", size.width, size.height, 2) +
                                           " ! vp9enc deadline=1 cpu-used=8 lag-in-frames=0");
        std::vector<CodedFrame> coded;
        for (std::size_t i = 0; i < frames.size(); ++i) coded.push_back({frames[i], i == 0});
        // The MP4 muxer writes the stream's format into the track ("vpcC") from the caps.
        const std::string file = mux_video(Muxer::Mp4,
                                           "video/x-vp9,width=" + std::to_string(size.width) +
                                               ",height=" + std::to_string(size.height) +
                                               ",profile=(string)0,chroma-format=(string)4:2:0,"
                                               "bit-depth-luma=(uint)8,bit-depth-chroma=(uint)8,"
                                               "colorimetry=(string)bt601,chroma-site=(string)mpeg2",
                                           coded);
        expect_measured_as_decoded("vp9 in mp4", VideoContainer::Mp4, file, {"avdec_vp9"}, {size},
                                   {size.width, size.height});
    }
}

// Sets the decoder finds after a start code inside a unit the container gives a length: carried by an
// SEI, by a unit of a type no reader looks at, after the set of a unit of its own, in H.264 in MP4 and
// Matroska and behind an H.265 prefix SEI in Matroska and MP4. A file of 64×48 that the decoder opens
// past the bounds: the check does not measure it.
TEST(VideoDecoder, SetsBehindAStartCodeInsideAUnitAreRefused) {
    const H264Sps small{.width = 64, .height = 48, .profile = 100};
    const H264Sps large{.width = 4112, .height = 64, .profile = 100};
    const std::string start("\0\0\1", 3);
    const std::string hidden = start + h264_sps(large) + start + h264_pps();
    const std::string caps = "video/x-h264,stream-format=avc,alignment=au,width=64,height=48,codec_data=" +
                             caps_buffer(avc_config({h264_sps(small)}));
    // User data of 16 bytes of identifier and none else.
    const std::string sei = std::string("\x06\x05\x10", 3) + std::string(16, '\x42') + "\x80";
    const std::string slice = h264_intra_slice(large);
    const struct {
        const char* name;
        std::vector<std::string> units;
    } shapes[] = {
        {"an SEI", {sei + hidden, slice}},
        {"a unit of type 30", {std::string("\x1e\x42", 2) + hidden, slice}},
        {"a set's own unit", {h264_sps(small) + hidden, slice}},
    };
    for (const auto& shape : shapes)
        for (const Muxer muxer : {Muxer::Mp4, Muxer::Matroska}) {
            const std::string file = mux_video(muxer, caps, {{length_prefixed(shape.units)}, {length_prefixed({slice})}});
            const DecodedVideo decoded = decode_video(file);
            EXPECT_EQ(decoded.streams, (std::vector<Size>{{4112, 64}})) << shape.name << ": " << decoded.error;
            const VideoContainer container = muxer == Muxer::Mp4 ? VideoContainer::Mp4 : VideoContainer::Matroska;
            EXPECT_EQ(measure(container, file).kind, VideoHead::Kind::Unreadable) << shape.name;
            EXPECT_EQ(check_background_media(file).error(), kNotMeasuredMedia) << shape.name;
        }

    const H265Sps h265_large{.width = 4104, .height = 64};
    const std::string prefix_sei = std::string("\x4e\x01\x05\x10", 4) + std::string(16, '\x42') + "\x80";
    const std::string h265_hidden = start + h265_sps(h265_large) + start + h265_pps();
    for (const Muxer muxer : {Muxer::Matroska, Muxer::Mp4}) {
        const std::string file = h265_file(muxer, {.width = 64, .height = 48}, {prefix_sei + h265_hidden});
        const DecodedVideo decoded = decode_video(file);
        EXPECT_EQ(decoded.streams, (std::vector<Size>{{4104, 64}})) << "h.265: " << decoded.error;
        const VideoContainer container = muxer == Muxer::Mp4 ? VideoContainer::Mp4 : VideoContainer::Matroska;
        EXPECT_EQ(measure(container, file).kind, VideoHead::Kind::Unreadable) << "h.265";
        EXPECT_EQ(check_background_media(file).error(), kNotMeasuredMedia) << "h.265";
    }
}

// The page's videoWidth and videoHeight hold the pixel aspect ratio: the web view scales one side of
// what the decoder gives by the ratio in its output caps. Each ratio the decoder takes, the demuxer's
// (Matroska's display size, MP4's "pasp") unless square, else the codec's own (H.264's VUI), is
// measured as shown; the reproduction, a 64×64 VP9 WebM of pixel aspect ratio 100/1 shown at 6400×64,
// is refused.
TEST(VideoDecoder, PixelAspectRatiosMeasureAsShown) {
    const auto vp = [](const char* encoder, Size size, const std::string& aspect) {
        const auto frames = encoded_frames(raw_video("I420", size.width, size.height, 2) + " ! " + encoder +
                                           " deadline=1 cpu-used=8 lag-in-frames=0");
        std::vector<CodedFrame> coded;
        for (std::size_t i = 0; i < frames.size(); ++i) coded.push_back({frames[i], i == 0});
        const std::string type = std::string(encoder) == "vp8enc" ? "video/x-vp8" : "video/x-vp9";
        return mux_video(Muxer::WebM,
                         type + ",width=" + std::to_string(size.width) + ",height=" + std::to_string(size.height) +
                             ",pixel-aspect-ratio=" + aspect,
                         coded);
    };
    const auto h264 = [](Muxer muxer, const H264Sps& sps, const std::string& aspect) {
        const std::string caps = "video/x-h264,stream-format=avc,alignment=au,width=" + std::to_string(sps.width) +
                                 ",height=" + std::to_string(sps.height) + (aspect.empty() ? "" : ",pixel-aspect-ratio=" + aspect) +
                                 ",codec_data=" + caps_buffer(avc_config({h264_sps(sps)}));
        return mux_video(muxer, caps, {{length_prefixed({h264_intra_slice(sps)})}, {length_prefixed({h264_intra_slice(sps)})}});
    };
    const struct {
        const char* name;
        VideoContainer container;
        std::string file;
        Size decoded;
        Size aspect;
        FrameSize shown;
    } cases[] = {
        {"vp9 webm, 100/1: the reproduction", VideoContainer::Matroska, vp("vp9enc", {64, 64}, "100/1"), {64, 64}, {100, 1}, {6400, 64}},
        {"vp9 webm, 5/4: the height kept", VideoContainer::Matroska, vp("vp9enc", {64, 64}, "5/4"), {64, 64}, {5, 4}, {80, 64}},
        {"vp8 webm, 4/5 at 64×48: the width kept", VideoContainer::Matroska, vp("vp8enc", {64, 48}, "4/5"), {64, 48}, {4, 5}, {64, 60}},
        {"vp8 webm, 1/100 at 64×48: past a side", VideoContainer::Matroska, vp("vp8enc", {64, 48}, "1/100"), {64, 48}, {1, 100}, {64, 4800}},
        {"h.264 mp4, pasp 8/1", VideoContainer::Mp4, h264(Muxer::Mp4, {.width = 640, .height = 480, .profile = 100}, "8/1"),
         {640, 480}, {8, 1}, {5120, 480}},
        {"h.264 mp4, its own ratio 2/1 (table)", VideoContainer::Mp4,
         h264(Muxer::Mp4, {.width = 640, .height = 480, .profile = 100, .aspect_idc = 16}, ""), {640, 480}, {2, 1}, {1280, 480}},
        {"h.264 matroska, its own ratio 255/1 (extended)", VideoContainer::Matroska,
         h264(Muxer::Matroska, {.width = 64, .height = 64, .profile = 100, .aspect_idc = 255, .aspect_width = 60, .aspect_height = 1}, ""),
         {64, 64}, {60, 1}, {3840, 64}},
        {"h.264 matroska, the container's 3/2 over its own 2/1", VideoContainer::Matroska,
         h264(Muxer::Matroska, {.width = 640, .height = 480, .profile = 100, .aspect_idc = 16}, "3/2"), {640, 480}, {3, 2}, {960, 480}},
    };
    for (const auto& c : cases) {
        const DecodedVideo decoded = decode_video(c.file);
        EXPECT_EQ(decoded.streams, std::vector<Size>{c.decoded}) << c.name << ": " << decoded.error;
        EXPECT_EQ(decoded.aspects, std::vector<Size>{c.aspect}) << c.name;
        EXPECT_EQ(displayed_size({c.decoded.width, c.decoded.height}, {c.aspect.width, c.aspect.height}), c.shown) << c.name;
        const VideoHead head = measure(c.container, c.file);
        EXPECT_EQ(head.kind, past_bounds(c.shown) ? VideoHead::Kind::TooLarge : VideoHead::Kind::Fits) << c.name;
        EXPECT_EQ(head.size, c.shown) << c.name;
        EXPECT_EQ(measure_video(c.container, bytes_of_file(c.file), VideoAspect::Coded).size, (FrameSize{c.decoded.width, c.decoded.height}))
            << c.name << ": the coded size alone";
    }
}
