// Videos made in the test. A frame's headers are all the video check reads, so most frames here are
// hand-made headers naming any size, with filler behind them (nothing is ever decoded); GStreamer's
// own muxers put them into WebM, Matroska and MP4 files, with whatever size the container is told to
// claim. encoded_webm makes a real stream with GStreamer's VP8 or VP9 encoder.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// --- coded frames
std::string vp8_key_frame(std::uint16_t width, std::uint16_t height);
std::string vp8_inter_frame();

struct Vp9Frame {
    enum class Type { Key, IntraOnly, InterFromReference, InterSized, ShowExisting };
    Type type = Type::Key;
    std::uint32_t width = 0;  // 1 to 65536
    std::uint32_t height = 0;
    unsigned profile = 0;
};
std::string vp9_frame(const Vp9Frame& frame);
// Frames packed into one block with the index at its end; bytes_per_size 1 to 4.
std::string vp9_superframe(const std::vector<std::string>& frames, unsigned bytes_per_size = 4);

struct H264Sps {
    std::uint32_t width = 1280;  // a multiple of 16
    std::uint32_t height = 720;  // a multiple of 16 (32 when not frame_mbs_only)
    std::uint8_t profile = 66;
    bool scaling_lists = false;  // High profiles only
    unsigned poc_type = 2;
    bool frame_mbs_only = true;
};
// The unit with its header byte and emulation prevention bytes.
std::string h264_sps(const H264Sps& sps);
std::string h264_pps();
std::string h264_idr_slice();

struct H265Sps {
    std::uint32_t width = 1280;
    std::uint32_t height = 720;
    unsigned sub_layers = 0;  // sps_max_sub_layers_minus1
};
std::string h265_sps(const H265Sps& sps);

// "avcC" with the given sequence parameter sets and one picture parameter set; "hvcC" with the
// given sequence parameter sets. Units in samples carry a four-byte length.
std::string avc_config(const std::vector<std::string>& sps);
std::string hevc_config(const std::vector<std::string>& sps);
// Units behind four-byte lengths, or behind start codes.
std::string length_prefixed(const std::vector<std::string>& units);
std::string start_coded(const std::vector<std::string>& units);

// --- files
struct CodedFrame {
    std::string bytes;
    bool key = true;
};
enum class Muxer { WebM, Matroska, Mp4 };
// The frames as one video track under the given caps (media type, claimed width and height, codec
// data: "video/x-vp8,width=320,height=240"); a framerate is added. Throws when the muxer refuses.
std::string mux_video(Muxer muxer, const std::string& caps, const std::vector<CodedFrame>& frames);
// A WebM of what the elements make (a source and an encoder: "videotestsrc num-buffers=2 ! … ! vp8enc").
std::string encoded_webm(const std::string& elements);
// Real VP8 or VP9 ("vp8enc", "vp9enc") of a moving test pattern of that size.
std::string encoded_webm(const std::string& encoder, std::uint32_t width, std::uint32_t height, int frames);
// Files whose demuxer would inflate `inflated` bytes of zeros (after a VP8 key frame's header) before
// any header is seen: a Matroska track compressed with zlib, and an MP4 whose movie header is ("cmov").
std::string compressed_matroska(std::uint64_t inflated);
std::string compressed_mp4(std::uint64_t inflated);

// A small background of the format its name's ending names (PNG, JPEG, WebP, GIF: 16 × 16; WebM
// VP8 and MP4 H.264: 64 × 48, two frames); a PNG for any other ending. Made once per format.
const std::string& background_of(const std::string& name);

// Caps text of a buffer: "(buffer)" and its bytes in hexadecimal.
std::string caps_buffer(const std::string& bytes);
