// Videos made in the test. A frame's headers are all the video check reads, so most frames here are
// hand-made headers naming any size, with filler behind them (nothing is ever decoded); GStreamer's
// own muxers put them into WebM, Matroska and MP4 files, with whatever size the container is told to
// claim. encoded_webm makes a real stream with GStreamer's VP8 or VP9 encoder.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// --- coded frames
std::string vp8_key_frame(std::uint16_t width, std::uint16_t height, unsigned version = 0);
std::string vp8_inter_frame();

struct Vp9Frame {
    enum class Type { Key, IntraOnly, InterFromReference, InterSized, ShowExisting };
    Type type = Type::Key;
    std::uint32_t width = 0;  // 1 to 65536
    std::uint32_t height = 0;
    unsigned profile = 0;
    unsigned color_space = 1;  // BT.601; 7 is RGB
    unsigned subsampling = 0;  // profiles 1 and 3: x and y (3 is 4:2:0)
    bool reserved_bit = false;  // profile 3's reserved bit, and the one after the colour fields
};
std::string vp9_frame(const Vp9Frame& frame);
// Frames packed into one block with the index at its end; bytes_per_size 1 to 4.
std::string vp9_superframe(const std::vector<std::string>& frames, unsigned bytes_per_size = 4);

struct H264Sps {
    std::uint32_t width = 1280;  // a multiple of 16
    std::uint32_t height = 720;  // a multiple of 16 (32 when not frame_mbs_only)
    std::uint8_t profile = 66;
    // The chroma and bit-depth fields: by default written where the web view's decoder reads them
    // (the profiles it lists for them), as that decoder would take the set.
    std::optional<bool> chroma_fields;
    unsigned chroma_format = 1;  // 0 to 3: 4:0:0, 4:2:0, 4:2:2, 4:4:4
    bool separate_colour_planes = false;  // 4:4:4 only
    unsigned bit_depth = 8;
    unsigned chroma_bit_depth = 0;  // 0: as bit_depth
    bool scaling_lists = false;     // with the chroma fields only
    int scaling_step = 1;           // each step of the scaling lists
    unsigned log2_max_frame_num_minus4 = 0;
    unsigned poc_type = 2;
    std::int32_t offset_for_non_ref_pic = -1;  // picture order type 1
    unsigned max_num_ref_frames = 1;
    bool frame_mbs_only = true;
    std::uint32_t crop_bottom = 0;  // lines cropped off the decoded picture (a multiple of the crop unit)
    bool timing = false;            // timing information, whose 32-bit fields need escape bytes
    // The sample aspect ratio in the VUI: aspect_ratio_idc (1 to 16 from the table, 255 extended),
    // with its width and height when extended; 0: none.
    unsigned aspect_idc = 0;
    std::uint16_t aspect_width = 0;
    std::uint16_t aspect_height = 0;
};
// The unit with its header byte and emulation prevention bytes.
std::string h264_sps(const H264Sps& sps);
std::string h264_pps();
// An IDR slice header naming a size of nothing but filler: enough for a reader of headers.
std::string h264_idr_slice();
// An IDR slice of the whole picture that the decoder decodes: every macroblock predicted from its
// neighbours with nothing coded (a bit or so each). The set gives the fields the slice depends on.
std::string h264_intra_slice(const H264Sps& sps);

struct H265Sps {
    std::uint32_t width = 1280;  // a multiple of 8, the smallest coding block here
    std::uint32_t height = 720;
    unsigned sub_layers = 0;  // sps_max_sub_layers_minus1
    unsigned profile = 1;     // general_profile_idc: Main
    unsigned compatible = 0;  // a further profile flagged compatible
    unsigned layer = 0;       // nuh_layer_id
    unsigned chroma_format = 1;
    unsigned bit_depth = 8;
    std::uint32_t crop_bottom = 0;  // lines of the conformance window's bottom (even for 4:2:0)
};
// The sets and an IDR slice of one H.265 picture the decoder decodes (its coding tree units are
// whatever the slice's filler decodes to). A complete set, the profile named in its compatibility
// flags too.
std::string h265_vps(const H265Sps& sps);
std::string h265_sps(const H265Sps& sps);
std::string h265_pps();
std::string h265_idr_slice();

// "avcC" with the given sequence parameter sets and one picture parameter set; "hvcC" with the
// given units, an array for each unit type in order of appearance. Units in samples carry a
// four-byte length.
std::string avc_config(const std::vector<std::string>& sps);
std::string hevc_config(const std::vector<std::string>& units);
// Units behind four-byte lengths, or behind start codes.
std::string length_prefixed(const std::vector<std::string>& units);
std::string start_coded(const std::vector<std::string>& units);

// --- files
struct CodedFrame {
    std::string bytes;
    bool key = true;
};
enum class Muxer { WebM, Matroska, Mp4, QuickTime };
// The frames as one video track under the given caps (media type, claimed width and height, codec
// data: "video/x-vp8,width=320,height=240"); a framerate is added. Throws when the muxer refuses.
std::string mux_video(Muxer muxer, const std::string& caps, const std::vector<CodedFrame>& frames);
// Several video tracks in one file, in this order.
struct MuxedTrack {
    std::string caps;
    std::vector<CodedFrame> frames;
};
std::string mux_tracks(Muxer muxer, const std::vector<MuxedTrack>& tracks);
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

// --- the web view's decoders
// What GStreamer makes of a file as the web view plays it: the demuxer and decoders its ranks pick
// (decodebin), every picture stream decoded to its end. Each decoder used, by element name, and the
// size of each decoded stream as its output caps name it (the largest, when a stream changes size).
struct DecodedVideo {
    std::vector<std::string> decoders;
    struct Size {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        bool operator==(const Size&) const = default;
    };
    std::vector<Size> streams;
    // Each stream's pixel aspect ratio as its output caps name it (1/1 when they name none).
    std::vector<Size> aspects;
    std::string error;  // what ended the decoding early, if anything did
};
DecodedVideo decode_video(const std::string& file);
// The coded frames of a real stream (a source and an encoder: "videotestsrc num-buffers=1 ! … !
// vp9enc"), one string each.
std::vector<std::string> encoded_frames(const std::string& elements);
