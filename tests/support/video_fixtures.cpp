/*
 * Makes video test inputs in two ways. By hand, through BitWriter and escape, it builds VP8, VP9,
 * H.264 and H.265 headers, parameter sets and configuration records, plus Matroska and MP4 files
 * whose zlib content inflates to a chosen size. Through GStreamer, it pushes coded frames from
 * appsrc elements into a muxer whose filesink writes inside a TempDir, then reads the file back.
 * decode_video runs decodebin over given bytes and gathers each output stream's largest size, its
 * pixel aspect and the decoders picked, through signal and probe callbacks that share one locked
 * Decoding; every GStreamer entry first calls gst_ready.
 */
#include "support/video_fixtures.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "support/picture_fixtures.h"
#include "support/png_fixture.h"
#include "support/temp_dir.h"

namespace {

// Writes bits most significant first, and the two Exp-Golomb codes.
struct BitWriter {
    // Bytes are appended zeroed, so only one bits need setting; used starting at 8 makes the first
    // put open a fresh byte.
    std::string out;
    unsigned used = 8;  // bits used of the last byte

    // Writes the low `bits` bits of value, most significant first, opening a zero byte whenever
    // the last one is full: put(2, 2) on an empty writer gives one byte 0x80 with used at 2.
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
    // The value plus one, behind as many zeros as that number has bits less one: ue(3) writes 00
    // then 100, and ue(0) a single one bit.
    void ue(std::uint32_t value) {
        const std::uint64_t code = std::uint64_t{value} + 1;
        const auto length = static_cast<unsigned>(std::bit_width(code));
        put(0, length - 1);
        put(code, length);
    }
    // Positive v maps to 2v−1 and the rest to −2v: se(1) is ue(1), se(−1) is ue(2), se(0) is
    // ue(0).
    void se(std::int32_t value) { ue(value > 0 ? static_cast<std::uint32_t>(2 * value - 1) : static_cast<std::uint32_t>(-2 * value)); }
    // rbsp_trailing_bits: a one, then zeros to the byte's end.
    std::string finish() {
        // The rest of the last byte is already zero, as every byte starts zeroed.
        put(1, 1);
        return out;
    }
};

// Emulation prevention: no 00 00 followed by 00 to 03 inside a unit.
std::string escape(const std::string& rbsp) {
    // zeros counts the zero bytes just written; after two, a byte of 0 to 3 gets a 03 written
    // before it and the count restarts, so 00 00 01 becomes 00 00 03 01 and 00 00 00 00 becomes 00
    // 00 03 00 00.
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

// Only the low 16 bits of v are written, high byte first.
void put16_be(std::string& out, std::size_t v) {
    out += static_cast<char>((v >> 8) & 0xff);
    out += static_cast<char>(v & 0xff);
}

// Only the low 32 bits are written; anything above them is dropped.
void put32_be(std::string& out, std::size_t v) {
    put16_be(out, v >> 16);
    put16_be(out, v & 0xffff);
}

// Payload put after each hand-made header, so a frame has body beyond its header.
const std::string kFiller(64, '\x5a');

// The prefix, then `zeros` zero bytes, deflated by zlib a piece at a time.
std::string zlib_of(const std::string& prefix, std::uint64_t zeros) {
    // Zeroed so that deflateInit uses zlib's default allocation.
    z_stream z{};
    if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK) throw std::runtime_error("zlib");
    std::string out;
    // The zeros come from one 1 MiB block fed again and again, so a large inflated size needs no
    // buffer of that size; output is drained through 64 KiB at a time.
    const std::string block(1 << 20, '\0');
    char buffer[1 << 16];
    auto feed = [&](const char* data, std::size_t size, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        z.avail_in = static_cast<uInt>(size);
        // deflate is called again while it fills the whole output buffer, as a full buffer may
        // leave output still pending.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    };
    feed(prefix.data(), prefix.size(), Z_NO_FLUSH);
    // For 2.5 MiB of zeros the pieces are 1 MiB, 1 MiB and 0.5 MiB.
    for (std::uint64_t left = zeros; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        feed(block.data(), n, Z_NO_FLUSH);
        left -= n;
    }
    // Finishing with no further input flushes what deflate still holds and ends the stream.
    feed(nullptr, 0, Z_FINISH);
    deflateEnd(&z);
    return out;
}

// An EBML element: its ID's bytes, its size in eight bytes, its content.
std::string ebml(std::uint32_t id, const std::string& content) {
    // The ID is written without its leading zero bytes: 0xAE gives one byte, 0x4286 two.
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8)
        if ((id >> shift) != 0) out += static_cast<char>((id >> shift) & 0xff);
    // A marker byte of 1, then seven size bytes big-endian, so every size takes eight bytes
    // whatever its value: three bytes of content give 01, six zero bytes, then 03.
    out += '\x01';
    for (int shift = 48; shift >= 0; shift -= 8) out += static_cast<char>((content.size() >> shift) & 0xff);
    return out + content;
}

std::string ebml_uint(std::uint32_t id, std::uint8_t value) { return ebml(id, std::string(1, static_cast<char>(value))); }

std::string mp4_box(const std::string& type, const std::string& body) {
    std::string out;
    // The size counts the eight-byte header, four bytes of size and four of type, as well as the
    // body; type is expected to be four characters.
    put32_be(out, 8 + body.size());
    return out + type + body;
}

void gst_ready() {
    // A static local is initialised once, even across threads; a failed start is kept, so every
    // later call throws too.
    static const bool ready = gst_init_check(nullptr, nullptr, nullptr);
    if (!ready) throw std::runtime_error("GStreamer does not start");
}

// A pipeline from its description ("videotestsrc ! vp8enc ! …"); throws with the parser's text.
GstElement* launch(const std::string& description) {
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    // An error is fatal even when the parser also returned a pipeline, which is then released.
    if (error) {
        const std::string text = error->message;
        g_error_free(error);
        if (pipeline) gst_object_unref(pipeline);
        throw std::runtime_error(text);
    }
    // The caller owns the returned pipeline.
    return pipeline;
}

// Frames for one appsrc of a pipeline, pushed before it runs.
struct Feed {
    GstElement* source = nullptr;
    // Points at the caller's frames, which must outlive the run.
    const std::vector<CodedFrame>* frames = nullptr;
};

// Waits for the end of a running pipeline: an empty text, or the error that ended it.
std::string wait_for_end(GstElement* pipeline) {
    GstBus* bus = gst_element_get_bus(pipeline);
    // Waits at most 120 seconds for end of stream or an error; a timeout gives its own text and
    // end of stream an empty one.
    GstMessage* message = gst_bus_timed_pop_filtered(bus, 120 * GST_SECOND,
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
    return error;
}

// Runs a pipeline to its end and returns the file its filesink wrote.
std::string run_to_file(GstElement* pipeline, const std::filesystem::path& file, const std::vector<Feed>& feeds) {
    // The pipeline is owned from here on and released on every path, the throws included.
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        gst_object_unref(pipeline);
        throw std::runtime_error("the pipeline does not start");
    }
    for (const Feed& feed : feeds) {
        // Each feed's timestamps restart at zero and advance 1/25 s a frame, matching the caps'
        // framerate of 25/1: the third frame sits at 80 ms.
        GstClockTime at = 0;
        const GstClockTime step = GST_SECOND / 25;
        for (const CodedFrame& frame : *feed.frames) {
            GstBuffer* buffer = gst_buffer_new_memdup(frame.bytes.data(), frame.bytes.size());
            GST_BUFFER_PTS(buffer) = at;
            GST_BUFFER_DTS(buffer) = at;
            GST_BUFFER_DURATION(buffer) = step;
            // Frames not marked key become delta units, so the muxer can tell where decoding may
            // start.
            if (!frame.key) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
            // Pushing hands the buffer's reference to the appsrc.
            gst_app_src_push_buffer(GST_APP_SRC(feed.source), buffer);
            at += step;
        }
        // Each appsrc gets end of stream after its last frame, so the muxer can finish.
        gst_app_src_end_of_stream(GST_APP_SRC(feed.source));
    }
    const std::string error = wait_for_end(pipeline);
    // The pipeline is stopped and released before the file is read, so the sink is done writing
    // it.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    if (!error.empty()) throw std::runtime_error("making a video: " + error);
    return read_file(file);
}

}  // namespace

std::string vp8_key_frame(std::uint16_t width, std::uint16_t height, unsigned version) {
    // Frame tag: key frame (bit 0 clear), the version, shown, the first partition's size; the start
    // code; width and height in 14 bits each.
    std::string out("\x50\x02\x00\x9d\x01\x2a", 6);
    // The version sits in bits 1 to 3 of the first byte, over the template's fixed bits: version 1
    // gives 0x52.
    out[0] = static_cast<char>(0x50 | (version << 1));
    out += static_cast<char>(width & 0xff);
    // Each size fills 14 bits, low byte first, with the high byte's two top bits clear: a width of
    // 320 gives 40 01.
    out += static_cast<char>((width >> 8) & 0x3f);
    out += static_cast<char>(height & 0xff);
    out += static_cast<char>((height >> 8) & 0x3f);
    return out + kFiller;
}

// Bit 0 of the first byte set marks it not a key frame; there are only the three tag bytes and
// filler, with no start code or size.
std::string vp8_inter_frame() { return std::string("\x51\x02\x00", 3) + kFiller; }

// Writes the uncompressed header of one Vp9Frame up to its size fields, then filler; a
// ShowExisting frame stops after its index with no filler, its last byte only partly used.
std::string vp9_frame(const Vp9Frame& frame) {
    BitWriter bits;
    bits.put(2, 2);  // frame_marker
    // The profile's low bit goes first, then its high bit, so profile 2 writes 0 then 1; only
    // profile 3 adds the reserved bit here.
    bits.put(frame.profile & 1, 1);
    bits.put(frame.profile >> 1, 1);
    if (frame.profile == 3) bits.put(frame.reserved_bit ? 1 : 0, 1);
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
    // Intra-only frames are written as not shown, every other type as shown.
    bits.put(intra_only ? 0 : 1, 1);  // show_frame
    bits.put(0, 1);                   // error_resilient_mode
    // Profiles 2 and 3 add one zero bit first; colour space 7 skips range and subsampling;
    // profiles 1 and 3 end with the reserved bit either way.
    auto color_config = [&] {
        const bool high_sampling = frame.profile == 1 || frame.profile == 3;
        if (frame.profile >= 2) bits.put(0, 1);
        bits.put(frame.color_space, 3);
        if (frame.color_space != 7) {
            bits.put(0, 1);  // color_range
            if (high_sampling) bits.put(frame.subsampling, 2);
        }
        if (high_sampling) bits.put(frame.reserved_bit ? 1 : 0, 1);
    };
    auto size = [&] {
        // Sizes are written less one in 16 bits, so width and height range from 1 to 65536.
        bits.put(frame.width - 1, 16);
        bits.put(frame.height - 1, 16);
        bits.put(0, 1);  // render_and_frame_size_different
    };
    // Key and intra-only frames carry the same 24-bit value before their colour and size fields;
    // an intra-only frame of profile 0 has no colour config.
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
            // InterFromReference writes a single one bit and no size; any other inter type writes
            // three zero bits and then its size explicitly.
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

// Frames back to back, then an index framed by the same marker at both ends, listing each frame's
// size least significant byte first in bytes_per_size bytes.
std::string vp9_superframe(const std::vector<std::string>& frames, unsigned bytes_per_size) {
    std::string out;
    for (const std::string& frame : frames) out += frame;
    // The marker packs the size width less one into bits 3 and 4 and the frame count less one into
    // bits 0 to 2, so counts run 1 to 8 and widths 1 to 4: two frames with two-byte sizes give
    // 0xc9, and a 300-byte frame is listed as 2c 01.
    const auto marker = static_cast<char>(0xc0 | ((bytes_per_size - 1) << 3) | (frames.size() - 1));
    out += marker;
    for (const std::string& frame : frames)
        for (unsigned i = 0; i < bytes_per_size; ++i) out += static_cast<char>((frame.size() >> (8 * i)) & 0xff);
    out += marker;
    return out;
}

namespace {

// The profiles whose sets the web view's decoder reads the chroma and bit-depth fields in.
bool decoder_reads_chroma_fields(unsigned profile) {
    // A profile not listed gets no chroma or bit-depth fields unless H264Sps::chroma_fields says
    // otherwise.
    for (const unsigned p : {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 144})
        if (profile == p) return true;
    return false;
}

}  // namespace

std::string h264_sps(const H264Sps& sps) {
    BitWriter bits;
    bits.put(sps.profile, 8);
    bits.put(0, 8);   // constraint flags
    bits.put(40, 8);  // level 4.0
    bits.ue(0);       // seq_parameter_set_id
    // A set chroma_fields overrides the list, so a set can carry fields its profile lacks or lack
    // ones it has.
    if (sps.chroma_fields.value_or(decoder_reads_chroma_fields(sps.profile))) {
        bits.ue(sps.chroma_format);
        if (sps.chroma_format == 3) bits.put(sps.separate_colour_planes ? 1 : 0, 1);
        bits.ue(sps.bit_depth - 8);
        // A chroma bit depth of 0 means the luma depth; both are written less 8.
        bits.ue((sps.chroma_bit_depth ? sps.chroma_bit_depth : sps.bit_depth) - 8);
        bits.put(0, 1);
        bits.put(sps.scaling_lists ? 1 : 0, 1);
        if (sps.scaling_lists) {
            // Twelve lists under chroma_format 3, else eight; the first six hold 16 entries and
            // the rest 64, each flagged present.
            for (int i = 0; i < (sps.chroma_format == 3 ? 12 : 8); ++i) {
                bits.put(1, 1);
                // Steps that wrap past 255 would reach 0 and end the list: small ones go up and down.
                for (int j = 0; j < (i < 6 ? 16 : 64); ++j) bits.se(j % 2 == 0 ? sps.scaling_step : -sps.scaling_step);
            }
        }
    }
    bits.ue(sps.log2_max_frame_num_minus4);
    bits.ue(sps.poc_type);
    if (sps.poc_type == 0) bits.ue(0);
    // Order-count type 1 writes fixed values around the chosen non-reference offset, with a cycle
    // of three offsets.
    if (sps.poc_type == 1) {
        bits.put(0, 1);
        bits.se(sps.offset_for_non_ref_pic);
        bits.se(2);
        bits.ue(3);
        for (int i : {1, -2, 3}) bits.se(i);
    }
    bits.ue(sps.max_num_ref_frames);
    bits.put(0, 1);  // gaps
    // Sizes go in 16-pixel macroblocks less one, with height in units of 32 when frames are not
    // frame-only: a 64×48 frame-only set writes 3 and 2, and a size that is not a multiple is cut
    // down.
    bits.ue(sps.width / 16 - 1);
    bits.ue(sps.height / (sps.frame_mbs_only ? 16 : 32) - 1);
    bits.put(sps.frame_mbs_only ? 1 : 0, 1);
    // Not frame-only adds one zero bit after the flag.
    if (!sps.frame_mbs_only) bits.put(0, 1);
    bits.put(1, 1);  // direct_8x8_inference_flag
    bits.put(sps.crop_bottom ? 1 : 0, 1);
    if (sps.crop_bottom) {
        // crop_bottom is given in lines and written in crop units, 2 for 4:2:0 frames, 4 for 4:2:0
        // fields, 1 or 2 for other formats: 8 lines of a 4:2:0 frame write 4. Only the last of the
        // four offsets is nonzero.
        const unsigned sub_height = sps.chroma_format == 1 ? 2 : 1;
        const unsigned unit = (sps.chroma_format == 0 ? 1 : sub_height) * (sps.frame_mbs_only ? 1 : 2);
        bits.ue(0);
        bits.ue(0);
        bits.ue(0);
        bits.ue(sps.crop_bottom / unit);
    }
    // The usability block is written only when timing or an aspect is asked for.
    const bool vui = sps.timing || sps.aspect_idc != 0;
    bits.put(vui ? 1 : 0, 1);  // vui_parameters_present_flag
    if (sps.aspect_idc != 0) {
        bits.put(1, 1);  // aspect_ratio_info_present_flag
        bits.put(sps.aspect_idc, 8);
        // Aspect 255 carries an explicit 16-bit width and height.
        if (sps.aspect_idc == 255) {
            bits.put(sps.aspect_width, 16);
            bits.put(sps.aspect_height, 16);
        }
    } else if (vui) {
        bits.put(0, 1);
    }
    if (vui && !sps.timing) bits.put(0, 8);  // overscan, video signal type, chroma location, timing, HRD (two), picture structure, bitstream restriction
    // Timing writes fixed values, 1 and 50 in 32 bits each, then a set bit, with the remaining
    // flags zero.
    if (sps.timing) {
        bits.put(0, 3);  // overscan, video signal type, chroma location
        bits.put(1, 1);  // timing_info_present_flag
        bits.put(1, 32);
        bits.put(50, 32);
        bits.put(1, 1);
        bits.put(0, 4);  // HRD parameters (two), picture structure, bitstream restriction
    }
    // The one-byte unit header goes before the escaped payload and is not escaped itself.
    return "\x67" + escape(bits.finish());
}

// Every field is zero or clear; each ue(0) costs one bit.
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

// Fixed slice bytes and filler, the same whatever sets precede them.
std::string h264_idr_slice() { return "\x65" + std::string("\x88\x84\x00", 3) + kFiller; }

// Must get the same H264Sps as h264_sps: frame_num's width, the field flag and the order-count
// field all follow it.
std::string h264_intra_slice(const H264Sps& sps) {
    BitWriter bits;
    bits.ue(0);  // first_mb_in_slice
    bits.ue(7);  // slice_type: I, all slices of the picture
    bits.ue(0);  // pic_parameter_set_id
    bits.put(0, sps.log2_max_frame_num_minus4 + 4);  // frame_num
    if (!sps.frame_mbs_only) bits.put(0, 1);           // field_pic_flag
    bits.ue(0);                                        // idr_pic_id
    // Four bits, because h264_sps writes zero for the order-count length under type 0.
    if (sps.poc_type == 0) bits.put(0, 4);             // pic_order_cnt_lsb
    if (sps.poc_type == 1) bits.se(0);                 // delta_pic_order_cnt[0]
    bits.put(0, 2);  // no_output_of_prior_pics_flag, long_term_reference_flag
    bits.se(0);      // slice_qp_delta
    // Each macroblock: 16×16 DC prediction, nothing coded (a DC block of no coefficients for each
    // colour coded like luma).
    const std::uint64_t macroblocks = std::uint64_t{sps.width / 16} * (sps.height / 16);
    // Whole macroblocks only, 64×48 giving 4 × 3 = 12; every one adds bits, so large pictures make
    // long slices.
    for (std::uint64_t i = 0; i < macroblocks; ++i) {
        bits.ue(3);                                                     // mb_type: I_16x16_2_0_0
        // Only 4:2:0 and 4:2:2 carry a chroma prediction mode.
        if (sps.chroma_format == 1 || sps.chroma_format == 2) bits.ue(0);  // intra_chroma_pred_mode: DC
        bits.se(0);                                                     // mb_qp_delta
        for (unsigned plane = 0; plane < (sps.chroma_format == 3 ? 3u : 1u); ++plane) bits.put(1, 1);  // coeff_token
    }
    return "\x65" + escape(bits.finish());
}

namespace {

void h265_profile_and_level(BitWriter& bits, const H265Sps& sps, std::uint8_t level) {
    bits.put(0, 2);  // profile space
    bits.put(0, 1);  // tier
    bits.put(sps.profile, 5);
    // One compatibility bit per profile, counted from the top: profile 1 with compatible 0 gives
    // 0x40000000, widened to 0x60000000 by the Main 10 bit; compatible 0 adds nothing.
    std::uint32_t compatible = (0x80000000u >> sps.profile) | (sps.compatible ? 0x80000000u >> sps.compatible : 0);
    if (sps.profile == 1) compatible |= 0x80000000u >> 2;  // Main streams are Main 10 streams too
    bits.put(compatible, 32);
    bits.put(0b1001, 4);  // progressive, frame only
    bits.put(0, 44);
    bits.put(level, 8);
}

void h265_sub_layers(BitWriter& bits, const H265Sps& sps) {
    // sub_layers is a count less one, so that many sub-layers get both present flags, and when
    // there are any the pairs are padded to eight with zeros: 2 gives 11 11, six 00 pairs, then
    // two profile-and-level blocks.
    for (unsigned i = 0; i < sps.sub_layers; ++i) bits.put(0b11, 2);
    if (sps.sub_layers > 0)
        for (unsigned i = sps.sub_layers; i < 8; ++i) bits.put(0, 2);
    for (unsigned i = 0; i < sps.sub_layers; ++i) h265_profile_and_level(bits, sps, 93);
}

std::string h265_unit(unsigned type, unsigned layer, BitWriter& bits) {
    std::string out;
    // The type in bits 1 to 6 of the first byte, the layer's top bit in bit 0, and its low five
    // bits above a fixed 1: type 33 on layer 0 gives 42 01.
    out += static_cast<char>((type << 1) | (layer >> 5));
    out += static_cast<char>(((layer & 31) << 3) | 1);
    return out + escape(bits.finish());
}

}  // namespace

std::string h265_vps(const H265Sps& sps) {
    BitWriter bits;
    bits.put(0, 4);       // vps_video_parameter_set_id
    bits.put(0b11, 2);    // base layer internal and available
    bits.put(0, 6);       // vps_max_layers_minus1
    bits.put(sps.sub_layers, 3);
    bits.put(1, 1);       // vps_temporal_id_nesting_flag
    bits.put(0xffff, 16);
    h265_profile_and_level(bits, sps, 123);
    h265_sub_layers(bits, sps);
    bits.put(1, 1);  // sub-layer ordering for each
    // Three values for each of the sub_layers + 1 sub-layers.
    for (unsigned i = 0; i <= sps.sub_layers; ++i) {
        bits.ue(4);
        bits.ue(0);
        bits.ue(0);
    }
    bits.put(0, 6);  // vps_max_layer_id
    bits.ue(0);      // vps_num_layer_sets_minus1
    bits.put(0, 2);  // timing, extension
    return h265_unit(32, 0, bits);
}

std::string h265_sps(const H265Sps& sps) {
    BitWriter bits;
    bits.put(0, 4);               // sps_video_parameter_set_id
    bits.put(sps.sub_layers, 3);  // sps_max_sub_layers_minus1
    bits.put(1, 1);               // sps_temporal_id_nesting_flag
    h265_profile_and_level(bits, sps, 123);
    h265_sub_layers(bits, sps);
    bits.ue(0);  // sps_seq_parameter_set_id
    bits.ue(sps.chroma_format);
    if (sps.chroma_format == 3) bits.put(0, 1);
    // Unlike h264_sps, width and height go as sample counts, not macroblocks.
    bits.ue(sps.width);
    bits.ue(sps.height);
    bits.put(sps.crop_bottom ? 1 : 0, 1);  // conformance_window_flag
    if (sps.crop_bottom) {
        bits.ue(0);
        bits.ue(0);
        bits.ue(0);
        // The bottom crop is halved only for chroma_format 1.
        bits.ue(sps.crop_bottom / (sps.chroma_format == 1 ? 2 : 1));
    }
    // Luma and chroma share one bit depth.
    bits.ue(sps.bit_depth - 8);
    bits.ue(sps.bit_depth - 8);
    bits.ue(4);      // log2_max_pic_order_cnt_lsb_minus4
    bits.put(1, 1);  // sub-layer ordering for each
    // The same ordering values as h265_vps writes.
    for (unsigned i = 0; i <= sps.sub_layers; ++i) {
        bits.ue(4);
        bits.ue(0);
        bits.ue(0);
    }
    bits.ue(0);  // coding blocks of 8 (the smallest) to 16 (a tree unit)
    bits.ue(1);
    bits.ue(0);  // transform blocks of 4 to 16
    bits.ue(2);
    bits.ue(0);  // transform hierarchy depths
    bits.ue(0);
    bits.put(0, 4);  // scaling lists, asymmetric motion partitions, sample adaptive offset, PCM
    bits.ue(0);      // num_short_term_ref_pic_sets
    bits.put(0, 5);  // long-term references, temporal motion vectors, strong smoothing, VUI, extensions
    // The layer id goes only into this unit's header; the VPS and PPS stay on layer 0.
    return h265_unit(33, sps.layer, bits);
}

std::string h265_pps() {
    BitWriter bits;
    bits.ue(0);      // pps_pic_parameter_set_id
    bits.ue(0);      // pps_seq_parameter_set_id
    bits.put(0, 2);  // dependent slice segments, output flag
    bits.put(0, 3);  // num_extra_slice_header_bits
    bits.put(0, 2);  // sign data hiding, CABAC initialisation
    bits.ue(0);
    bits.ue(0);
    bits.se(0);      // init_qp_minus26
    bits.put(0, 3);  // constrained intra prediction, transform skip, cu_qp_delta
    bits.se(0);
    bits.se(0);
    bits.put(0, 4);  // chroma QP offsets in slices, weighted prediction, transquant bypass
    bits.put(0, 4);  // tiles, entropy sync, loop filter across slices, deblocking control
    bits.put(0, 2);  // scaling list data, lists modification
    bits.ue(0);      // log2_parallel_merge_level_minus2
    bits.put(0, 2);  // slice header extension, PPS extension
    return h265_unit(34, 0, bits);
}

// Reads no set fields, so one slice serves any H265Sps.
std::string h265_idr_slice() {
    BitWriter bits;
    bits.put(1, 1);  // first_slice_segment_in_pic_flag
    bits.put(0, 1);  // no_output_of_prior_pics_flag
    bits.ue(0);      // slice_pic_parameter_set_id
    bits.ue(2);      // slice_type: I
    bits.se(0);      // slice_qp_delta
    // The byte is padded to its end by hand, since finish would add another one bit.
    bits.put(1, 1);  // byte_alignment()
    while (bits.used != 8) bits.put(0, 1);
    std::string out = bits.out + kFiller;
    // Filler follows the header bits and both are escaped together, after a fixed two-byte header.
    return std::string("\x26\x01", 2) + escape(out);
}

namespace {

// Each unit behind its length in two or four bytes.
std::string with_lengths(const std::vector<std::string>& units, int length_bytes) {
    std::string out;
    for (const std::string& unit : units) {
        // Lengths go big-endian; any length_bytes other than 4 gives two bytes.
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
    // The set count fills the low five bits, so at most 31 sets fit; the profile and level bytes
    // stay fixed whatever the sets hold.
    out += static_cast<char>(0xe0 | sps.size());
    // A single PPS, always h264_pps's, follows the sets.
    return out + with_lengths(sps, 2) + '\x01' + with_lengths({h264_pps()}, 2);
}

std::string hevc_config(const std::vector<std::string>& units) {
    std::vector<std::pair<char, std::vector<std::string>>> arrays;
    for (const std::string& unit : units) {
        // A unit's type comes from bits 1 to 6 of its first byte, as h265_unit writes it.
        const char type = static_cast<char>((static_cast<unsigned char>(unit[0]) >> 1) & 0x3f);
        // Consecutive units of one type share an array: VPS, SPS, SPS, PPS give three arrays, the
        // second holding two units; a type returning after another opens a new array.
        if (arrays.empty() || arrays.back().first != type) arrays.push_back({type, {}});
        arrays.back().second.push_back(unit);
    }
    // A 23-byte header of zeros apart from the version, the profile, the length size and the array
    // count.
    std::string out(23, '\0');
    out[0] = 1;
    out[1] = 1;      // Main profile
    out[21] = 0x0f;  // length size 4
    out[22] = static_cast<char>(arrays.size());
    for (const auto& [type, array] : arrays) {
        out += type;
        // Each array is its type byte, a 16-bit unit count, then each unit behind a two-byte
        // length.
        put16_be(out, array.size());
        out += with_lengths(array, 2);
    }
    return out;
}

// Four-byte lengths, the size both configuration records declare.
std::string length_prefixed(const std::vector<std::string>& units) { return with_lengths(units, 4); }

std::string start_coded(const std::vector<std::string>& units) {
    std::string out;
    // Each unit goes behind a four-byte start code.
    for (const std::string& unit : units) out += std::string("\0\0\0\1", 4) + unit;
    return out;
}

// A Matroska file of one VP8 track whose content is declared zlib-compressed; its single block
// inflates to a frame header followed by `inflated` zero bytes, so the file stays small whatever
// that size.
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
    // The first 10 bytes of a key frame: the six tag and start-code bytes and the four size bytes,
    // without filler.
    const std::string block =
        std::string("\x81\x00\x00\x80", 4) + zlib_of(vp8_key_frame(320, 240).substr(0, 10), inflated);
    const std::string cluster = ebml(0x1F43B675, ebml_uint(0xE7, 0) + ebml(0xA3, block));
    return header + ebml(0x18538067, info + ebml(0x1654AE6B, entry) + cluster);
}

std::string compressed_mp4(std::uint64_t inflated) {
    std::string cmvd;
    // The inflated size in 32 bits, big-endian; higher bits are dropped from the field while
    // zlib_of still deflates every byte.
    put32_be(cmvd, static_cast<std::size_t>(inflated));
    cmvd += zlib_of("", inflated);
    // A compressed movie box: zlib named in one box and the deflated zeros in another.
    const std::string moov = mp4_box("moov", mp4_box("cmov", mp4_box("dcom", "zlib") + mp4_box("cmvd", cmvd)));
    return mp4_box("ftyp", std::string("isom\0\0\2\0isomiso2mp41", 20)) + moov;
}

std::string caps_buffer(const std::string& bytes) {
    // Two lowercase hex digits per byte after the (buffer) type, the form a buffer takes in a caps
    // string: bytes 01 4d give (buffer)014d.
    static const char* digits = "0123456789abcdef";
    std::string out = "(buffer)";
    for (const char c : bytes) {
        out += digits[(static_cast<unsigned char>(c) >> 4) & 0xf];
        out += digits[static_cast<unsigned char>(c) & 0xf];
    }
    return out;
}

// One appsrc per track, each on a video pad requested from the muxer, and the muxer into a
// filesink inside a TempDir.
std::string mux_tracks(Muxer muxer, const std::vector<MuxedTrack>& tracks) {
    gst_ready();
    TempDir dir;
    const std::filesystem::path file = dir / "video";
    // Any muxer other than the three named gets qtmux.
    const char* muxer_name = muxer == Muxer::WebM       ? "webmmux"
                             : muxer == Muxer::Matroska ? "matroskamux"
                             : muxer == Muxer::Mp4      ? "mp4mux"
                                                        : "qtmux";
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* mux = gst_element_factory_make(muxer_name, nullptr);
    GstElement* sink = gst_element_factory_make("filesink", nullptr);
    if (!mux || !sink) throw std::runtime_error("a GStreamer element is missing");
    g_object_set(sink, "location", file.c_str(), nullptr);
    gst_bin_add_many(GST_BIN(pipeline), mux, sink, nullptr);
    std::vector<Feed> feeds;
    for (const MuxedTrack& track : tracks) {
        GstElement* source = gst_element_factory_make("appsrc", nullptr);
        // A framerate of 25/1 matches the 1/25 s steps run_to_file stamps frames with.
        GstCaps* source_caps = gst_caps_from_string((track.caps + ",framerate=(fraction)25/1").c_str());
        if (!source || !source_caps) {
            gst_object_unref(pipeline);
            throw std::runtime_error("caps that do not read: " + track.caps);
        }
        // Time format, so the pushed timestamps are used as given.
        g_object_set(source, "caps", source_caps, "format", GST_FORMAT_TIME, nullptr);
        gst_caps_unref(source_caps);
        gst_bin_add(GST_BIN(pipeline), source);
        // The video pad by name: linking by caps alone may pick a sound pad for "video/mpeg".
        GstPad* video_pad = gst_element_request_pad_simple(mux, "video_%u");
        GstPad* source_pad = gst_element_get_static_pad(source, "src");
        const bool linked = video_pad && gst_pad_link(source_pad, video_pad) == GST_PAD_LINK_OK;
        gst_object_unref(source_pad);
        if (video_pad) gst_object_unref(video_pad);
        if (!linked) {
            gst_object_unref(pipeline);
            throw std::runtime_error(std::string(muxer_name) + " does not take " + track.caps);
        }
        // Points into tracks, which outlives run_to_file below.
        feeds.push_back({source, &track.frames});
    }
    if (!gst_element_link(mux, sink)) {
        gst_object_unref(pipeline);
        throw std::runtime_error(std::string(muxer_name) + " does not link");
    }
    // The TempDir and its file go when this returns, after the file has been read.
    return run_to_file(pipeline, file, feeds);
}

std::string mux_video(Muxer muxer, const std::string& caps, const std::vector<CodedFrame>& frames) {
    return mux_tracks(muxer, {{caps, frames}});
}

std::string encoded_webm(const std::string& encoder, std::uint32_t width, std::uint32_t height, int frames) {
    // deadline=1 is appended to the encoder, so it must be an element with that property.
    return encoded_webm("videotestsrc pattern=ball num-buffers=" + std::to_string(frames) + " ! video/x-raw,width=" +
                        std::to_string(width) + ",height=" + std::to_string(height) + ",framerate=30/1 ! " +
                        encoder + " deadline=1");
}

std::string encoded_webm(const std::string& elements) {
    gst_ready();
    TempDir dir;
    const std::filesystem::path file = dir / "video.webm";
    // Any description whose stream webmmux takes; the file lands in a fresh TempDir.
    const std::string description = elements + " ! webmmux ! filesink location=" + file.string();
    GstElement* pipeline = launch(description);
    return run_to_file(pipeline, file, {});
}

const std::string& background_of(const std::string& name) {
    // The ending from the last dot, lowercased; no dot gives an empty ending and so a PNG, and
    // "Photo.JPEG" becomes .jpg, sharing that entry.
    std::string ending = name.substr(std::min(name.rfind('.'), name.size()));
    std::ranges::transform(ending, ending.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ending == ".jpeg") ending = ".jpg";
    static std::mutex mutex;
    // One sample per ending for the whole process; std::map nodes never move, so returned
    // references stay valid.
    static std::map<std::string, std::string> made;
    // Held while building, so two threads never build one ending twice.
    const std::lock_guard lock(mutex);
    if (auto found = made.find(ending); found != made.end()) return found->second;
    std::string bytes;
    // Each video is a key frame followed by one frame marked not key; an unknown ending gets a
    // 16×16 PNG.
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

namespace {

// One picture stream leaving decodebin, and the decoding it belongs to.
struct DecodedPad {
    // Points back at its Decoding; index names the slot in its result's streams and aspects.
    struct Decoding* decoding = nullptr;
    std::size_t index = 0;
};

struct Decoding {
    // Guards result and pads, as the callbacks run on GStreamer's threads while decode_video
    // waits.
    std::mutex mutex;
    DecodedVideo result;
    // A deque, so the probe's pointer to each pad stays valid as later pads are pushed.
    std::deque<DecodedPad> pads;
    GstElement* pipeline = nullptr;
};

void note_decoded_caps(DecodedPad& pad, const GstCaps* caps) {
    const GstStructure* structure = caps ? gst_caps_get_structure(caps, 0) : nullptr;
    int width = 0, height = 0;
    // Caps without a positive width and height are ignored.
    if (!structure || !gst_structure_get_int(structure, "width", &width) ||
        !gst_structure_get_int(structure, "height", &height) || width <= 0 || height <= 0)
        return;
    int par_n = 1, par_d = 1;
    // Caps without a pixel aspect keep 1/1.
    gst_structure_get_fraction(structure, "pixel-aspect-ratio", &par_n, &par_d);
    const std::lock_guard lock(pad.decoding->mutex);
    DecodedVideo::Size& size = pad.decoding->result.streams[pad.index];
    // Only a larger area replaces the stored size: 320×240 then 160×120 keeps 320×240, while the
    // aspect always takes the latest caps.
    if (std::uint64_t(width) * height > std::uint64_t{size.width} * size.height)
        size = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    pad.decoding->result.aspects[pad.index] = {static_cast<std::uint32_t>(par_n), static_cast<std::uint32_t>(par_d)};
}

GstPadProbeReturn on_decoded_event(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        note_decoded_caps(*static_cast<DecodedPad*>(data), caps);
    }
    return GST_PAD_PROBE_OK;
}

void on_decoded_pad(GstElement*, GstPad* pad, gpointer data) {
    Decoding& decoding = *static_cast<Decoding*>(data);
    DecodedPad* slot = nullptr;
    {
        const std::lock_guard lock(decoding.mutex);
        // streams and aspects grow together, so the new pad's index names both.
        decoding.pads.push_back({&decoding, decoding.result.streams.size()});
        decoding.result.streams.emplace_back();
        decoding.result.aspects.push_back({1, 1});
        slot = &decoding.pads.back();
    }
    // The probe goes on before the current caps are read, so caps arriving in between are not
    // missed; the same caps seen twice change nothing.
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, on_decoded_event, slot, nullptr);
    if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
        note_decoded_caps(*slot, caps);
        gst_caps_unref(caps);
    }
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    // sync off, so frames are taken as fast as they decode rather than at playing speed.
    g_object_set(sink, "sync", FALSE, nullptr);
    gst_bin_add(GST_BIN(decoding.pipeline), sink);
    GstPad* sink_pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_link(pad, sink_pad);
    gst_object_unref(sink_pad);
    // The pipeline is already running, so the new sink is brought up to its state.
    gst_element_sync_state_with_parent(sink);
}

// Names each decoder decodebin picks; libavcodec's decode on one thread (the sizes are the same,
// the memory of a test far smaller).
void on_element(GstBin*, GstBin*, GstElement* element, gpointer data) {
    Decoding& decoding = *static_cast<Decoding*>(data);
    GstElementFactory* factory = gst_element_get_factory(element);
    if (!factory) return;
    const char* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
    // Only factories whose class mentions Decoder count.
    if (!klass || !std::string_view(klass).contains("Decoder")) return;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "max-threads"))
        g_object_set(element, "max-threads", 1, nullptr);
    const std::lock_guard lock(decoding.mutex);
    decoding.result.decoders.push_back(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)));
}

}  // namespace

// Writes the bytes to a file in a TempDir and runs filesrc into decodebin, collecting through the
// callbacks above.
DecodedVideo decode_video(const std::string& file) {
    gst_ready();
    TempDir dir;
    write_file(dir / "video", file);
    const std::string description = "filesrc location=" + (dir / "video").string() + " ! decodebin name=decode";
    GstElement* pipeline = launch(description);
    Decoding decoding;
    decoding.pipeline = pipeline;
    GstElement* decodebin = gst_bin_get_by_name(GST_BIN(pipeline), "decode");
    // Connected before playing, so no pad or decoder is missed; deep-element-added also sees the
    // elements decodebin adds inside itself.
    g_signal_connect(decodebin, "pad-added", G_CALLBACK(on_decoded_pad), &decoding);
    g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(on_element), &decoding);
    gst_object_unref(decodebin);
    // An empty error means the stream ended.
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE)
        decoding.result.error = wait_for_end(pipeline);
    else
        decoding.result.error = "the pipeline does not start";
    // Stopped before decoding, which lives on this stack, goes out of scope, so no callback
    // reaches it afterwards.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    const std::lock_guard lock(decoding.mutex);
    return decoding.result;
}

// Runs the description into an appsink and returns each buffer it yields, one string a frame.
std::vector<std::string> encoded_frames(const std::string& elements) {
    gst_ready();
    const std::string description = elements + " ! appsink name=out sync=false";
    GstElement* pipeline = launch(description);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    std::vector<std::string> frames;
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
        // Pulls until the sink gives no sample, at end of stream or on an error, copying each
        // buffer's bytes.
        while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink))) {
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            GstMapInfo map;
            if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                frames.emplace_back(reinterpret_cast<const char*>(map.data), map.size);
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
        }
    }
    // The bus is read only when no frame came, to put the reason in the thrown text.
    const std::string ended = frames.empty() ? wait_for_end(pipeline) : "";
    gst_object_unref(sink);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    // Either frames or an exception: an empty list is never returned.
    if (frames.empty()) throw std::runtime_error("no frames from " + elements + ": " + ended);
    return frames;
}
