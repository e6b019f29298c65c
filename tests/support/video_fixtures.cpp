#include "support/video_fixtures.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <mutex>
#include <stdexcept>

#include "support/picture_fixtures.h"
#include "support/png_fixture.h"
#include "support/temp_dir.h"

namespace {

// Writes bits most significant first, and the two Exp-Golomb codes.
struct BitWriter {
    std::string out;
    unsigned used = 8;  // bits used of the last byte

    void put(std::uint64_t value, unsigned bits) {
        for (unsigned i = bits; i-- > 0;) {
            if (used == 8) {
                out += '\0';
                used = 0;
            }
            if ((value >> i) & 1) out.back() = static_cast<char>(out.back() | (0x80 >> used));
            ++used;
        }
    }
    void ue(std::uint32_t value) {
        const std::uint64_t code = std::uint64_t{value} + 1;
        const auto length = static_cast<unsigned>(std::bit_width(code));
        put(0, length - 1);
        put(code, length);
    }
    void se(std::int32_t value) { ue(value > 0 ? static_cast<std::uint32_t>(2 * value - 1) : static_cast<std::uint32_t>(-2 * value)); }
    // rbsp_trailing_bits: a one, then zeros to the byte's end.
    std::string finish() {
        put(1, 1);
        return out;
    }
};

// Emulation prevention: no 00 00 followed by 00 to 03 inside a unit.
std::string escape(const std::string& rbsp) {
    std::string out;
    int zeros = 0;
    for (const char c : rbsp) {
        if (zeros >= 2 && static_cast<unsigned char>(c) <= 3) {
            out += '\3';
            zeros = 0;
        }
        out += c;
        zeros = c == 0 ? zeros + 1 : 0;
    }
    return out;
}

void put16_be(std::string& out, std::size_t v) {
    out += static_cast<char>((v >> 8) & 0xff);
    out += static_cast<char>(v & 0xff);
}

void put32_be(std::string& out, std::size_t v) {
    put16_be(out, v >> 16);
    put16_be(out, v & 0xffff);
}

const std::string kFiller(64, '\x5a');

// The prefix, then `zeros` zero bytes, deflated by zlib a piece at a time.
std::string zlib_of(const std::string& prefix, std::uint64_t zeros) {
    z_stream z{};
    if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK) throw std::runtime_error("zlib");
    std::string out;
    const std::string block(1 << 20, '\0');
    char buffer[1 << 16];
    auto feed = [&](const char* data, std::size_t size, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        z.avail_in = static_cast<uInt>(size);
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    };
    feed(prefix.data(), prefix.size(), Z_NO_FLUSH);
    for (std::uint64_t left = zeros; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        feed(block.data(), n, Z_NO_FLUSH);
        left -= n;
    }
    feed(nullptr, 0, Z_FINISH);
    deflateEnd(&z);
    return out;
}

// An EBML element: its ID's bytes, its size in eight bytes, its content.
std::string ebml(std::uint32_t id, const std::string& content) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8)
        if ((id >> shift) != 0) out += static_cast<char>((id >> shift) & 0xff);
    out += '\x01';
    for (int shift = 48; shift >= 0; shift -= 8) out += static_cast<char>((content.size() >> shift) & 0xff);
    return out + content;
}

std::string ebml_uint(std::uint32_t id, std::uint8_t value) { return ebml(id, std::string(1, static_cast<char>(value))); }

std::string mp4_box(const std::string& type, const std::string& body) {
    std::string out;
    put32_be(out, 8 + body.size());
    return out + type + body;
}

void gst_ready() {
    static const bool ready = gst_init_check(nullptr, nullptr, nullptr);
    if (!ready) throw std::runtime_error("GStreamer does not start");
}

// Runs a pipeline to its end and returns the file its filesink wrote.
std::string run_to_file(GstElement* pipeline, const std::filesystem::path& file,
                        const std::vector<CodedFrame>* frames, GstElement* source) {
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        gst_object_unref(pipeline);
        throw std::runtime_error("the pipeline does not start");
    }
    if (frames) {
        GstClockTime at = 0;
        const GstClockTime step = GST_SECOND / 25;
        for (const CodedFrame& frame : *frames) {
            GstBuffer* buffer = gst_buffer_new_memdup(frame.bytes.data(), frame.bytes.size());
            GST_BUFFER_PTS(buffer) = at;
            GST_BUFFER_DTS(buffer) = at;
            GST_BUFFER_DURATION(buffer) = step;
            if (!frame.key) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
            gst_app_src_push_buffer(GST_APP_SRC(source), buffer);
            at += step;
        }
        gst_app_src_end_of_stream(GST_APP_SRC(source));
    }
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    std::string error;
    if (!message) {
        error = "the pipeline did not finish";
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* e = nullptr;
        gst_message_parse_error(message, &e, nullptr);
        error = e ? e->message : "error";
        if (e) g_error_free(e);
    }
    if (message) gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    if (!error.empty()) throw std::runtime_error("making a video: " + error);
    return read_file(file);
}

}  // namespace

std::string vp8_key_frame(std::uint16_t width, std::uint16_t height) {
    // Frame tag: key frame (bit 0 clear), version 0, shown, the first partition's size; the start
    // code; width and height in 14 bits each.
    std::string out("\x50\x02\x00\x9d\x01\x2a", 6);
    out += static_cast<char>(width & 0xff);
    out += static_cast<char>((width >> 8) & 0x3f);
    out += static_cast<char>(height & 0xff);
    out += static_cast<char>((height >> 8) & 0x3f);
    return out + kFiller;
}

std::string vp8_inter_frame() { return std::string("\x51\x02\x00", 3) + kFiller; }

std::string vp9_frame(const Vp9Frame& frame) {
    BitWriter bits;
    bits.put(2, 2);  // frame_marker
    bits.put(frame.profile & 1, 1);
    bits.put(frame.profile >> 1, 1);
    if (frame.profile == 3) bits.put(0, 1);
    using Type = Vp9Frame::Type;
    if (frame.type == Type::ShowExisting) {
        bits.put(1, 1);
        bits.put(0, 3);
        return bits.out;
    }
    bits.put(0, 1);  // show_existing_frame
    const bool key = frame.type == Type::Key;
    const bool intra_only = frame.type == Type::IntraOnly;
    bits.put(key ? 0 : 1, 1);         // frame_type
    bits.put(intra_only ? 0 : 1, 1);  // show_frame
    bits.put(0, 1);                   // error_resilient_mode
    auto color_config = [&] {
        if (frame.profile >= 2) bits.put(0, 1);
        bits.put(1, 3);  // BT.601
        bits.put(0, 1);
        if (frame.profile == 1 || frame.profile == 3) bits.put(0, 3);
    };
    auto size = [&] {
        bits.put(frame.width - 1, 16);
        bits.put(frame.height - 1, 16);
        bits.put(0, 1);  // render_and_frame_size_different
    };
    if (key) {
        bits.put(0x498342, 24);
        color_config();
        size();
    } else {
        if (intra_only) bits.put(1, 1);
        bits.put(0, 2);  // reset_frame_context
        if (intra_only) {
            bits.put(0x498342, 24);
            if (frame.profile > 0) color_config();
            bits.put(0xff, 8);
            size();
        } else {
            bits.put(0x01, 8);
            bits.put(0, 12);  // three references and their sign bias
            if (frame.type == Type::InterFromReference) {
                bits.put(1, 1);
            } else {
                bits.put(0, 3);
                size();
            }
        }
    }
    return bits.out + kFiller;
}

std::string vp9_superframe(const std::vector<std::string>& frames, unsigned bytes_per_size) {
    std::string out;
    for (const std::string& frame : frames) out += frame;
    const auto marker = static_cast<char>(0xc0 | ((bytes_per_size - 1) << 3) | (frames.size() - 1));
    out += marker;
    for (const std::string& frame : frames)
        for (unsigned i = 0; i < bytes_per_size; ++i) out += static_cast<char>((frame.size() >> (8 * i)) & 0xff);
    out += marker;
    return out;
}

std::string h264_sps(const H264Sps& sps) {
    BitWriter bits;
    bits.put(sps.profile, 8);
    bits.put(0, 8);   // constraint flags
    bits.put(40, 8);  // level 4.0
    bits.ue(0);       // seq_parameter_set_id
    if (sps.profile == 100 || sps.profile == 110 || sps.profile == 122 || sps.profile == 244) {
        bits.ue(1);  // 4:2:0
        bits.ue(0);
        bits.ue(0);
        bits.put(0, 1);
        bits.put(sps.scaling_lists ? 1 : 0, 1);
        if (sps.scaling_lists) {
            for (int i = 0; i < 8; ++i) {
                bits.put(1, 1);
                for (int j = 0; j < (i < 6 ? 16 : 64); ++j) bits.se(1);
            }
        }
    }
    bits.ue(0);  // log2_max_frame_num_minus4
    bits.ue(sps.poc_type);
    if (sps.poc_type == 0) bits.ue(0);
    if (sps.poc_type == 1) {
        bits.put(0, 1);
        bits.se(-1);
        bits.se(2);
        bits.ue(3);
        for (int i : {1, -2, 3}) bits.se(i);
    }
    bits.ue(1);      // max_num_ref_frames
    bits.put(0, 1);  // gaps
    bits.ue(sps.width / 16 - 1);
    bits.ue(sps.height / (sps.frame_mbs_only ? 16 : 32) - 1);
    bits.put(sps.frame_mbs_only ? 1 : 0, 1);
    if (!sps.frame_mbs_only) bits.put(0, 1);
    bits.put(1, 1);  // direct_8x8_inference_flag
    bits.put(0, 1);  // frame_cropping_flag
    bits.put(0, 1);  // vui_parameters_present_flag
    return "\x67" + escape(bits.finish());
}

std::string h264_pps() {
    BitWriter bits;
    bits.ue(0);
    bits.ue(0);
    bits.put(0, 2);
    bits.ue(0);
    bits.ue(0);
    bits.ue(0);
    bits.put(0, 3);
    bits.se(0);
    bits.se(0);
    bits.se(0);
    bits.put(0, 3);
    return "\x68" + escape(bits.finish());
}

std::string h264_idr_slice() { return "\x65" + std::string("\x88\x84\x00", 3) + kFiller; }

std::string h265_sps(const H265Sps& sps) {
    BitWriter bits;
    bits.put(0, 4);               // sps_video_parameter_set_id
    bits.put(sps.sub_layers, 3);  // sps_max_sub_layers_minus1
    bits.put(1, 1);               // sps_temporal_id_nesting_flag
    // profile_tier_level: the Main profile (88 bits) and a level, for the stream and each sub-layer.
    auto profile_and_level = [&](std::uint8_t level) {
        bits.put(0, 2);  // profile space
        bits.put(0, 1);  // tier
        bits.put(1, 5);  // Main
        bits.put(0x60000000, 32);
        bits.put(0b1001, 4);
        bits.put(0, 44);
        bits.put(level, 8);
    };
    profile_and_level(123);
    for (unsigned i = 0; i < sps.sub_layers; ++i) bits.put(0b11, 2);
    if (sps.sub_layers > 0)
        for (unsigned i = sps.sub_layers; i < 8; ++i) bits.put(0, 2);
    for (unsigned i = 0; i < sps.sub_layers; ++i) profile_and_level(93);
    bits.ue(0);  // sps_seq_parameter_set_id
    bits.ue(1);  // 4:2:0
    bits.ue(sps.width);
    bits.ue(sps.height);
    bits.put(0, 1);  // conformance_window_flag
    return std::string("\x42\x01", 2) + escape(bits.finish());
}

namespace {

// Each unit behind its length in two or four bytes.
std::string with_lengths(const std::vector<std::string>& units, int length_bytes) {
    std::string out;
    for (const std::string& unit : units) {
        if (length_bytes == 4)
            put32_be(out, unit.size());
        else
            put16_be(out, unit.size());
        out += unit;
    }
    return out;
}

}  // namespace

std::string avc_config(const std::vector<std::string>& sps) {
    std::string out("\x01\x42\xc0\x28\xff", 5);  // version, profile, compatibility, level, length size 4
    out += static_cast<char>(0xe0 | sps.size());
    return out + with_lengths(sps, 2) + '\x01' + with_lengths({h264_pps()}, 2);
}

std::string hevc_config(const std::vector<std::string>& sps) {
    std::string out(23, '\0');
    out[0] = 1;
    out[1] = 1;      // Main profile
    out[21] = 0x0f;  // length size 4
    out[22] = 1;     // one array
    out += '\x21';   // of sequence parameter sets
    put16_be(out, sps.size());
    return out + with_lengths(sps, 2);
}

std::string length_prefixed(const std::vector<std::string>& units) { return with_lengths(units, 4); }

std::string start_coded(const std::vector<std::string>& units) {
    std::string out;
    for (const std::string& unit : units) out += std::string("\0\0\0\1", 4) + unit;
    return out;
}

std::string compressed_matroska(std::uint64_t inflated) {
    const std::string header = ebml(0x1A45DFA3, ebml_uint(0x4286, 1) + ebml_uint(0x42F7, 1) + ebml_uint(0x42F2, 4) +
                                                    ebml_uint(0x42F3, 8) + ebml(0x4282, "matroska") +
                                                    ebml_uint(0x4287, 4) + ebml_uint(0x4285, 2));
    const std::string info = ebml(0x1549A966, ebml(0x2AD7B1, std::string("\x0f\x42\x40", 3)) + ebml(0x4D80, "t") +
                                                  ebml(0x5741, "t"));
    const std::string compression = ebml(0x6240, ebml_uint(0x5031, 0) + ebml_uint(0x5032, 1) + ebml_uint(0x5033, 0) +
                                                     ebml(0x5034, ebml_uint(0x4254, 0)));  // zlib
    const std::string entry = ebml(0xAE, ebml_uint(0xD7, 1) + ebml_uint(0x73C5, 1) + ebml_uint(0x83, 1) +
                                             ebml(0x86, "V_VP8") +
                                             ebml(0xE0, ebml(0xB0, std::string("\x01\x40", 2)) +
                                                            ebml(0xBA, std::string("\x00\xf0", 2))) +
                                             ebml(0x6D80, compression));
    const std::string block =
        std::string("\x81\x00\x00\x80", 4) + zlib_of(vp8_key_frame(320, 240).substr(0, 10), inflated);
    const std::string cluster = ebml(0x1F43B675, ebml_uint(0xE7, 0) + ebml(0xA3, block));
    return header + ebml(0x18538067, info + ebml(0x1654AE6B, entry) + cluster);
}

std::string compressed_mp4(std::uint64_t inflated) {
    std::string cmvd;
    put32_be(cmvd, static_cast<std::size_t>(inflated));
    cmvd += zlib_of("", inflated);
    const std::string moov = mp4_box("moov", mp4_box("cmov", mp4_box("dcom", "zlib") + mp4_box("cmvd", cmvd)));
    return mp4_box("ftyp", std::string("isom\0\0\2\0isomiso2mp41", 20)) + moov;
}

std::string caps_buffer(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out = "(buffer)";
    for (const char c : bytes) {
        out += digits[(static_cast<unsigned char>(c) >> 4) & 0xf];
        out += digits[static_cast<unsigned char>(c) & 0xf];
    }
    return out;
}

std::string mux_video(Muxer muxer, const std::string& caps, const std::vector<CodedFrame>& frames) {
    gst_ready();
    TempDir dir;
    const std::filesystem::path file = dir / "video";
    const char* muxer_name = muxer == Muxer::WebM ? "webmmux" : muxer == Muxer::Matroska ? "matroskamux" : "mp4mux";
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* source = gst_element_factory_make("appsrc", nullptr);
    GstElement* mux = gst_element_factory_make(muxer_name, nullptr);
    GstElement* sink = gst_element_factory_make("filesink", nullptr);
    if (!source || !mux || !sink) throw std::runtime_error("a GStreamer element is missing");
    GstCaps* source_caps = gst_caps_from_string((caps + ",framerate=(fraction)25/1").c_str());
    if (!source_caps) throw std::runtime_error("caps that do not read: " + caps);
    g_object_set(source, "caps", source_caps, "format", GST_FORMAT_TIME, nullptr);
    gst_caps_unref(source_caps);
    g_object_set(sink, "location", file.c_str(), nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, mux, sink, nullptr);
    // The video pad by name: linking by caps alone may pick a sound pad for "video/mpeg".
    GstPad* video_pad = gst_element_request_pad_simple(mux, "video_%u");
    GstPad* source_pad = gst_element_get_static_pad(source, "src");
    const bool linked = video_pad && gst_pad_link(source_pad, video_pad) == GST_PAD_LINK_OK;
    gst_object_unref(source_pad);
    if (video_pad) gst_object_unref(video_pad);
    if (!linked || !gst_element_link(mux, sink)) {
        gst_object_unref(pipeline);
        throw std::runtime_error(std::string(muxer_name) + " does not take " + caps);
    }
    return run_to_file(pipeline, file, &frames, source);
}

std::string encoded_webm(const std::string& encoder, std::uint32_t width, std::uint32_t height, int frames) {
    return encoded_webm("videotestsrc pattern=ball num-buffers=" + std::to_string(frames) + " ! video/x-raw,width=" +
                        std::to_string(width) + ",height=" + std::to_string(height) + ",framerate=30/1 ! " +
                        encoder + " deadline=1");
}

std::string encoded_webm(const std::string& elements) {
    gst_ready();
    TempDir dir;
    const std::filesystem::path file = dir / "video.webm";
    const std::string description = elements + " ! webmmux ! filesink location=" + file.string();
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error) {
        const std::string text = error->message;
        g_error_free(error);
        if (pipeline) gst_object_unref(pipeline);
        throw std::runtime_error(text);
    }
    return run_to_file(pipeline, file, nullptr, nullptr);
}

const std::string& background_of(const std::string& name) {
    std::string ending = name.substr(std::min(name.rfind('.'), name.size()));
    std::ranges::transform(ending, ending.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ending == ".jpeg") ending = ".jpg";
    static std::mutex mutex;
    static std::map<std::string, std::string> made;
    const std::lock_guard lock(mutex);
    if (auto found = made.find(ending); found != made.end()) return found->second;
    std::string bytes;
    if (ending == ".jpg")
        bytes = make_jpeg(16, 16);
    else if (ending == ".webp")
        bytes = make_webp(16, 16);
    else if (ending == ".gif")
        bytes = make_gif(16, 16);
    else if (ending == ".webm")
        bytes = mux_video(Muxer::WebM, "video/x-vp8,width=64,height=48", {{vp8_key_frame(64, 48)}, {vp8_inter_frame(), false}});
    else if (ending == ".mp4")
        bytes = mux_video(Muxer::Mp4,
                          "video/x-h264,stream-format=avc,alignment=au,width=64,height=48,codec_data=" +
                              caps_buffer(avc_config({h264_sps({.width = 64, .height = 48})})),
                          {{length_prefixed({h264_idr_slice()})}, {length_prefixed({h264_idr_slice()}), false}});
    else
        bytes = make_png({.width = 16, .height = 16});
    return made.emplace(ending, std::move(bytes)).first->second;
}
