// The frame sizes read from VP8, VP9, H.264 and H.265 headers.
#include <gtest/gtest.h>

#include "personal/video_headers.h"
#include "support/video_fixtures.h"

namespace {

StreamHeaders read_stream(VideoCodec codec, const std::string& config, const std::vector<std::string>& frames) {
    StreamHeaders stream{.codec = codec};
    if (!config.empty()) read_codec_config(stream, config);
    for (const std::string& frame : frames) read_frame(stream, frame);
    return stream;
}

struct Case {
    const char* name;
    StreamHeaders stream;
    FrameSize largest;  // 0×0: nothing measured
    bool unreadable = false;
};

void expect(const Case& c) {
    EXPECT_EQ(c.stream.unreadable, c.unreadable) << c.name;
    EXPECT_EQ(c.stream.largest, c.largest) << c.name;
    EXPECT_EQ(c.stream.measured(), !c.unreadable && c.largest.pixels() > 0) << c.name;
}

}  // namespace

TEST(VideoHeaders, Vp8KeyFramesNameTheSize) {
    std::string wrong_start = vp8_key_frame(640, 480);
    wrong_start[4] = 0;
    const Case cases[] = {
        {"a key frame", read_stream(VideoCodec::Vp8, "", {vp8_key_frame(1280, 720), vp8_inter_frame()}), {1280, 720}},
        {"the reproduction", read_stream(VideoCodec::Vp8, "", {vp8_key_frame(16000, 16000)}), {16000, 16000}},
        // A stream changes its size at any key frame: the largest counts.
        {"a later key frame grows",
         read_stream(VideoCodec::Vp8, "", {vp8_key_frame(640, 480), vp8_inter_frame(), vp8_key_frame(9000, 9000)}),
         {9000, 9000}},
        {"interframes only", read_stream(VideoCodec::Vp8, "", {vp8_inter_frame()}), {}},
        {"a key frame without its start code", read_stream(VideoCodec::Vp8, "", {wrong_start}), {}, true},
        {"a key frame cut short", read_stream(VideoCodec::Vp8, "", {vp8_key_frame(640, 480).substr(0, 8)}), {}, true},
        {"a size of nothing", read_stream(VideoCodec::Vp8, "", {vp8_key_frame(0, 480)}), {}, true},
    };
    for (const Case& c : cases) expect(c);
}

TEST(VideoHeaders, Vp9EveryFrameThatNamesASize) {
    using Type = Vp9Frame::Type;
    auto frame = [](Type type, std::uint32_t width = 0, std::uint32_t height = 0, unsigned profile = 0) {
        return vp9_frame({type, width, height, profile});
    };
    std::string bad_index = vp9_superframe({frame(Type::Key, 640, 480), frame(Type::InterFromReference)});
    bad_index[bad_index.size() - 3] = 0x7f;  // a frame size past the block
    const Case cases[] = {
        {"profile 0", read_stream(VideoCodec::Vp9, "", {frame(Type::Key, 1920, 1080)}), {1920, 1080}},
        {"profile 1", read_stream(VideoCodec::Vp9, "", {frame(Type::Key, 1920, 1080, 1)}), {1920, 1080}},
        {"profile 2", read_stream(VideoCodec::Vp9, "", {frame(Type::Key, 1920, 1080, 2)}), {1920, 1080}},
        {"profile 3", read_stream(VideoCodec::Vp9, "", {frame(Type::Key, 1920, 1080, 3)}), {1920, 1080}},
        {"the largest a header can name", read_stream(VideoCodec::Vp9, "", {frame(Type::Key, 65536, 65536)}),
         {65536, 65536}},
        {"an intra-only frame",
         read_stream(VideoCodec::Vp9, "", {frame(Type::Key, 640, 480), frame(Type::IntraOnly, 8000, 100, 1)}),
         {8000, 100}},
        // An inter frame may name a size of its own instead of a reference's.
        {"an inter frame of a new size",
         read_stream(VideoCodec::Vp9, "",
                     {frame(Type::Key, 640, 480), frame(Type::InterFromReference), frame(Type::InterSized, 7000, 7000)}),
         {7000, 7000}},
        {"shown again", read_stream(VideoCodec::Vp9, "", {frame(Type::Key, 640, 480), frame(Type::ShowExisting)}),
         {640, 480}},
        // A hidden frame inside a superframe is decoded like any other.
        {"a superframe", read_stream(VideoCodec::Vp9, "",
                                     {vp9_superframe({frame(Type::Key, 640, 480), frame(Type::IntraOnly, 9000, 9000)}, 2)}),
         {9000, 9000}},
        {"a superframe whose index runs past it", read_stream(VideoCodec::Vp9, "", {bad_index}), {640, 480}, true},
        {"no frame marker", read_stream(VideoCodec::Vp9, "", {std::string("\x00\x00\x00\x00", 4)}), {}, true},
        {"a key frame without its sync code", read_stream(VideoCodec::Vp9, "", {std::string("\x82\x49\x83\x00", 4)}),
         {}, true},
        {"cut inside its size", read_stream(VideoCodec::Vp9, "", {frame(Type::Key, 640, 480).substr(0, 6)}), {}, true},
    };
    for (const Case& c : cases) expect(c);
}

TEST(VideoHeaders, H264SequenceParameterSetsWhereverTheyCome) {
    const std::string small = h264_sps({});
    const std::string huge = h264_sps({.width = 16000, .height = 16000});
    const std::string slice = h264_idr_slice();
    const Case cases[] = {
        {"the configuration", read_stream(VideoCodec::H264, avc_config({small}), {length_prefixed({slice})}),
         {1280, 720}},
        {"high profile with scaling lists",
         read_stream(VideoCodec::H264, avc_config({h264_sps({.width = 1920, .height = 1088, .profile = 100,
                                                             .scaling_lists = true})}),
                     {}),
         {1920, 1088}},
        {"picture order type 1", read_stream(VideoCodec::H264, avc_config({h264_sps({.poc_type = 1})}), {}), {1280, 720}},
        {"picture order type 0", read_stream(VideoCodec::H264, avc_config({h264_sps({.poc_type = 0})}), {}), {1280, 720}},
        // Fields: the map units are pairs of macroblock rows.
        {"interlaced", read_stream(VideoCodec::H264, avc_config({h264_sps({.width = 1920, .height = 1088,
                                                                          .frame_mbs_only = false})}),
                                   {}),
         {1920, 1088}},
        {"the reproduction's size", read_stream(VideoCodec::H264, avc_config({huge}), {}), {16000, 16000}},
        // A small configuration over a large set in the stream: the decoder takes the stream's.
        {"a set inside a frame",
         read_stream(VideoCodec::H264, avc_config({small}), {length_prefixed({slice}), length_prefixed({huge, slice})}),
         {16000, 16000}},
        {"start codes", read_stream(VideoCodec::H264, "", {start_coded({small, h264_pps(), slice})}), {1280, 720}},
        {"a unit longer than its frame",
         read_stream(VideoCodec::H264, avc_config({small}), {length_prefixed({slice}).substr(0, 20)}), {1280, 720}, true},
        {"a set cut short", read_stream(VideoCodec::H264, "", {start_coded({small.substr(0, 5)})}), {}, true},
        {"a configuration of another version", read_stream(VideoCodec::H264, "\x02" + avc_config({small}).substr(1), {}),
         {}, true},
        // The decoder takes a unit by its type, even from the list of picture parameter sets.
        {"a set among the picture parameter sets",
         read_stream(VideoCodec::H264, avc_config({small}).substr(0, avc_config({small}).size() - h264_pps().size() - 3) +
                                           "\x01" + std::string(1, '\0') + static_cast<char>(huge.size()) + huge,
                     {}),
         {16000, 16000}},
    };
    for (const Case& c : cases) expect(c);
}

TEST(VideoHeaders, H265SequenceParameterSets) {
    const Case cases[] = {
        {"the configuration", read_stream(VideoCodec::H265, hevc_config({h265_sps({})}), {}), {1280, 720}},
        {"sub-layers", read_stream(VideoCodec::H265, hevc_config({h265_sps({.width = 3840, .height = 2160, .sub_layers = 2})}), {}),
         {3840, 2160}},
        {"a set inside a frame",
         read_stream(VideoCodec::H265, hevc_config({h265_sps({})}),
                     {length_prefixed({h265_sps({.width = 16000, .height = 16000})})}),
         {16000, 16000}},
        {"a set cut short", read_stream(VideoCodec::H265, "", {start_coded({h265_sps({}).substr(0, 8)})}), {}, true},
    };
    for (const Case& c : cases) expect(c);
}

// The longest side and the largest area are kept apart: a tall frame and a wide one do not make one
// large frame, and neither hides the other.
TEST(VideoHeaders, TheLongestAndTheLargestSize) {
    const StreamHeaders stream =
        read_stream(VideoCodec::Vp8, "", {vp8_key_frame(5000, 10), vp8_key_frame(2000, 2000), vp8_key_frame(10, 4000)});
    EXPECT_EQ(stream.largest, (FrameSize{2000, 2000}));
    EXPECT_EQ(stream.longest, (FrameSize{5000, 10}));
}

TEST(VideoHeaders, CodecsByMediaType) {
    EXPECT_EQ(video_codec("video/x-vp8"), VideoCodec::Vp8);
    EXPECT_EQ(video_codec("video/x-vp9"), VideoCodec::Vp9);
    EXPECT_EQ(video_codec("video/x-h264"), VideoCodec::H264);
    EXPECT_EQ(video_codec("video/x-h265"), VideoCodec::H265);
    EXPECT_EQ(video_codec("image/jpeg"), VideoCodec::Jpeg);
    for (const char* other : {"video/x-av1", "video/mpeg", "image/png", "video/x-theora", "audio/x-opus"})
        EXPECT_FALSE(video_codec(other)) << other;
}

// Where the web view's decoder could read a set otherwise than the reader, the stream is refused: a
// profile whose syntax the two were not checked alike for, a value the decoder drops the set for
// (it then reads the unit again with its escape bytes left in), an escape byte before the size, a
// start code inside the set, and units of further views. (The kept profiles are checked against the
// decoder itself in video_decoder_test.cpp.)
TEST(VideoHeaders, H264SetsTheDecoderCouldReadOtherwiseAreRefused) {
    auto read = [](const H264Sps& sps) { return read_stream(VideoCodec::H264, avc_config({h264_sps(sps)}), {}); };
    // An offset of picture order type 1 long enough to hold three zero bytes, which take an escape byte.
    const H264Sps escaped_early{.poc_type = 1, .offset_for_non_ref_pic = -(1 << 28)};
    std::string start_code_inside = h264_sps({.width = 640, .height = 480});
    start_code_inside.insert(4, std::string("\0\0\1", 3));
    const std::string small = h264_sps({.width = 640, .height = 480});
    const Case cases[] = {
        // The old High 4:4:4 profile: read with the chroma fields by the decoder, without by the standard.
        {"profile 144", read({.profile = 144}), {}, true},
        {"profile 134", read({.profile = 134}), {}, true},
        {"profile 135", read({.profile = 135}), {}, true},
        {"profile 139", read({.profile = 139}), {}, true},
        {"profile 118 (multiview)", read({.profile = 118}), {}, true},
        {"profile 83 (scalable)", read({.profile = 83}), {}, true},
        {"an unknown profile", read({.profile = 200}), {}, true},
        {"a bit depth of 15", read({.profile = 110, .bit_depth = 15}), {}, true},
        {"luma and chroma of two depths", read({.profile = 110, .bit_depth = 10, .chroma_bit_depth = 8}), {}, true},
        {"separate colour planes", read({.profile = 244, .chroma_format = 3, .separate_colour_planes = true}), {}, true},
        {"a scaling step past a byte", read({.profile = 100, .scaling_lists = true, .scaling_step = 200}), {}, true},
        {"frame numbers of 17 bits", read({.log2_max_frame_num_minus4 = 13}), {}, true},
        {"picture order type 3", read({.poc_type = 3}), {}, true},
        {"17 reference frames", read({.max_num_ref_frames = 17}), {}, true},
        {"an escape byte before the size", read(escaped_early), {}, true},
        {"a start code inside the set",
         read_stream(VideoCodec::H264, avc_config({small}), {length_prefixed({start_code_inside})}), {640, 480}, true},
        {"a set of further views",
         read_stream(VideoCodec::H264, avc_config({small}), {length_prefixed({"\x6f" + small.substr(1)})}), {640, 480},
         true},
        {"a forbidden bit", read_stream(VideoCodec::H264, "", {start_coded({"\xe7" + small.substr(1)})}), {}, true},
        // Escape bytes after the size, as timing information always has them, change nothing read.
        {"an escape byte after the size", read({.width = 640, .height = 480, .timing = true}), {640, 480}},
        {"picture order type 1", read({.poc_type = 1}), {1280, 720}},
        {"High 10 of 14 bits", read({.profile = 110, .bit_depth = 14}), {1280, 720}},
    };
    for (const Case& c : cases) expect(c);
    ASSERT_NE(h264_sps(escaped_early).find(std::string("\0\0\3", 3)), std::string::npos);
    ASSERT_NE(h264_sps({.timing = true}).find(std::string("\0\0\3", 3)), std::string::npos);
}

// A frame of a stream with unit lengths that is shaped like a configuration is one to the decoder: its
// sets count, and its length size holds from there on.
TEST(VideoHeaders, H264FrameShapedLikeAConfiguration) {
    std::string config = avc_config({h264_sps({.width = 4112, .height = 64})});
    config[2] = 0;                        // the compatibility byte the decoder looks for
    config[4] = static_cast<char>(0xfd);  // units behind two-byte lengths from here on
    const std::string later = h264_sps({.width = 4096, .height = 2048});
    const std::string two_byte_units =
        std::string(1, static_cast<char>(later.size() >> 8)) + static_cast<char>(later.size() & 0xff) + later;
    const StreamHeaders stream =
        read_stream(VideoCodec::H264, avc_config({h264_sps({.width = 64, .height = 48})}), {config, two_byte_units});
    EXPECT_FALSE(stream.unreadable);
    EXPECT_EQ(stream.longest, (FrameSize{4112, 64}));
    EXPECT_EQ(stream.largest, (FrameSize{4096, 2048}));
    EXPECT_EQ(stream.nal_length_size, 2u);
}

TEST(VideoHeaders, H265SetsOfOtherProfilesAndLayersAreRefused) {
    auto read = [](const H265Sps& sps) { return read_stream(VideoCodec::H265, hevc_config({h265_sps(sps)}), {}); };
    const Case cases[] = {
        {"Main", read({}), {1280, 720}},
        {"Main 10", read({.profile = 2, .bit_depth = 10}), {1280, 720}},
        {"Main Still Picture", read({.profile = 3}), {1280, 720}},
        {"range extensions, 4:4:4", read({.profile = 4, .chroma_format = 3}), {1280, 720}},
        // No profile number, but flagged compatible with Main: the decoder takes it for Main.
        {"no number, Main compatible", read({.profile = 0, .compatible = 1}), {1280, 720}},
        {"no number, nothing compatible", read({.profile = 0}), {}, true},
        {"high throughput", read({.profile = 5}), {}, true},
        {"screen content", read({.profile = 9}), {}, true},
        // Another layer's set: the decoder skips it, and its syntax differs.
        {"a second layer's set", read_stream(VideoCodec::H265, hevc_config({h265_sps({})}),
                                              {length_prefixed({h265_sps({.width = 7680, .height = 4320, .layer = 1})})}),
         {1280, 720}, true},
    };
    for (const Case& c : cases) expect(c);
}

TEST(VideoHeaders, Vp8AndVp9FormatsTheDecoderDoesNotHaveAreRefused) {
    using Type = Vp9Frame::Type;
    std::string index_lookalike = vp9_frame({.width = 640, .height = 480});
    index_lookalike += '\xc1';  // ends like an index of two frames, one byte each, that is not there
    const std::string shown_again = vp9_frame({.type = Type::ShowExisting});
    const Case cases[] = {
        {"vp8 of a reserved version", read_stream(VideoCodec::Vp8, "", {vp8_key_frame(640, 480, 4)}), {}, true},
        {"vp8 version 3", read_stream(VideoCodec::Vp8, "", {vp8_key_frame(640, 480, 3)}), {640, 480}},
        {"vp9 profile 3 with its reserved bit",
         read_stream(VideoCodec::Vp9, "", {vp9_frame({.width = 640, .height = 480, .profile = 3, .reserved_bit = true})}),
         {}, true},
        {"vp9 4:2:0 in profile 1",
         read_stream(VideoCodec::Vp9, "", {vp9_frame({.width = 640, .height = 480, .profile = 1, .subsampling = 3})}),
         {}, true},
        {"vp9 4:2:2 in profile 1",
         read_stream(VideoCodec::Vp9, "", {vp9_frame({.width = 640, .height = 480, .profile = 1, .subsampling = 2})}),
         {640, 480}},
        {"vp9 rgb in profile 0",
         read_stream(VideoCodec::Vp9, "", {vp9_frame({.width = 640, .height = 480, .color_space = 7})}), {}, true},
        {"vp9 rgb in profile 1",
         read_stream(VideoCodec::Vp9, "", {vp9_frame({.width = 640, .height = 480, .profile = 1, .color_space = 7})}),
         {640, 480}},
        {"vp9 ending like an index it does not hold", read_stream(VideoCodec::Vp9, "", {index_lookalike}), {}, true},
        // Without an index the decoder goes on after a frame shown again and its zero bytes.
        {"vp9 a frame after one shown again",
         read_stream(VideoCodec::Vp9, "",
                     {vp9_frame({.width = 640, .height = 480}),
                      shown_again + std::string(3, '\0') + vp9_frame({.width = 8000, .height = 8000})}),
         {8000, 8000}},
        {"vp9 zero bytes after one shown again",
         read_stream(VideoCodec::Vp9, "", {vp9_frame({.width = 640, .height = 480}), shown_again + std::string(3, '\0')}),
         {640, 480}},
    };
    for (const Case& c : cases) expect(c);
}

// A unit behind a length that holds a start code is several units to the decoder, which re-syncs on
// the start code inside it; a reader of lengths sees one. Such a stream is not measured, whatever the
// unit's type and wherever it stands. Escaped zeros, and zeros after a unit's end, are no start code.
TEST(VideoHeaders, UnitsHoldingAStartCodeAreRefused) {
    const std::string small = h264_sps({.width = 64, .height = 48});
    const std::string large = h264_sps({.width = 4112, .height = 64});
    const std::string hidden = std::string("\0\0\1", 3) + large + std::string("\0\0\1", 3) + h264_pps();
    const std::string sei = std::string("\x06\x05\x01\x00", 4);
    const std::string h265_small = h265_sps({.width = 64, .height = 48});
    const std::string h265_hidden = std::string("\0\0\1", 3) + h265_sps({.width = 4104, .height = 64}) +
                                    std::string("\0\0\1", 3) + h265_pps();
    const std::string prefix_sei = std::string("\x4e\x01\x05\x01\x00", 5);
    const std::string slice = h264_idr_slice();
    const Case cases[] = {
        {"an SEI carrying a set", read_stream(VideoCodec::H264, avc_config({small}), {length_prefixed({sei + hidden, slice})}),
         {64, 48}, true},
        {"a unit of type 30 carrying one",
         read_stream(VideoCodec::H264, avc_config({small}), {length_prefixed({std::string("\x1e\x01", 2) + hidden})}),
         {64, 48}, true},
        {"a second set after the first in its unit",
         read_stream(VideoCodec::H264, avc_config({small}), {length_prefixed({small + hidden})}), {64, 48}, true},
        {"after a slice", read_stream(VideoCodec::H264, avc_config({small}), {length_prefixed({slice + hidden})}),
         {64, 48}, true},
        {"00 00 02 ends a unit too",
         read_stream(VideoCodec::H264, avc_config({small}), {length_prefixed({sei + std::string("\0\0\2", 3) + large})}),
         {64, 48}, true},
        {"in the configuration", read_stream(VideoCodec::H264, avc_config({small + hidden}), {}), {}, true},
        {"an H.265 prefix SEI carrying a set",
         read_stream(VideoCodec::H265, hevc_config({h265_small}), {length_prefixed({prefix_sei + h265_hidden})}),
         {64, 48}, true},
        {"in an H.265 configuration", read_stream(VideoCodec::H265, hevc_config({h265_small + h265_hidden}), {}), {},
         true},
        {"escaped zeros", read_stream(VideoCodec::H264, avc_config({small}),
                                      {length_prefixed({sei + std::string("\0\0\3\1\0\0\3\2\0\0\3\0", 12)})}),
         {64, 48}},
        {"zeros at a unit's end",
         read_stream(VideoCodec::H264, avc_config({small}), {length_prefixed({slice + std::string(4, '\0')})}),
         {64, 48}},
        // Between start codes the units are the decoder's own.
        {"a stream of start codes", read_stream(VideoCodec::H264, "", {start_coded({sei, large, h264_pps(), slice})}),
         {4112, 64}},
    };
    for (const Case& c : cases) expect(c);
}
