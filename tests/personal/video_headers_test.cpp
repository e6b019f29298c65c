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
    for (const char* other : {"video/x-av1", "video/mpeg", "image/jpeg", "video/x-theora", "audio/x-opus"})
        EXPECT_FALSE(video_codec(other)) << other;
}
