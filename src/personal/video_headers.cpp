#include "personal/video_headers.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>

// Each reader follows the decoder the web view plays the codec with (libvpx for VP8 and VP9, libavcodec
// for H.264 and H.265), field by field as far as the picture's size, and refuses what that decoder
// might read otherwise: a profile or format it was not checked against, a value the decoder drops
// the header for, bytes it could take apart another way.

namespace {

// Reads bits most significant first; reading past the end marks the reader failed and gives zeros.
struct BitReader {
    std::string_view data;
    std::size_t at = 0;  // in bits
    bool failed = false;

    std::uint32_t bits(unsigned n) {
        std::uint32_t value = 0;
        for (unsigned i = 0; i < n; ++i) {
            if (at >= data.size() * 8) {
                failed = true;
                return 0;
            }
            const auto byte = static_cast<unsigned char>(data[at / 8]);
            value = (value << 1) | ((byte >> (7 - at % 8)) & 1u);
            ++at;
        }
        return value;
    }
    void skip(std::size_t n) {
        if (n > data.size() * 8 - std::min(at, data.size() * 8)) failed = true;
        at += n;
    }
    // Exp-Golomb, unsigned: within 32 bits, or the reader fails.
    std::uint32_t ue() {
        unsigned zeros = 0;
        while (!failed && bits(1) == 0)
            if (++zeros > 31) failed = true;
        if (failed) return 0;
        const std::uint64_t value = ((std::uint64_t{1} << zeros) - 1) + bits(zeros);
        if (value > 0xffffffffu) failed = true;
        return static_cast<std::uint32_t>(value);
    }
    std::int64_t se() {
        const std::uint32_t code = ue();
        return (code & 1) ? static_cast<std::int64_t>((code + std::uint64_t{1}) / 2)
                          : -static_cast<std::int64_t>(code / 2);
    }
};

template <std::size_t N>
bool one_of(const std::array<std::uint32_t, N>& values, std::uint32_t value) {
    return std::ranges::find(values, value) != values.end();
}

void note(StreamHeaders& stream, std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0) {
        stream.unreadable = true;
        return;
    }
    constexpr std::uint64_t kMost = 0xffffffffu;
    note_frame_size(stream, {static_cast<std::uint32_t>(std::min(width, kMost)),
                             static_cast<std::uint32_t>(std::min(height, kMost))});
}

std::uint32_t little_endian(std::string_view bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

std::uint32_t big_endian(std::string_view bytes) {
    std::uint32_t value = 0;
    for (const char c : bytes) value = (value << 8) | static_cast<unsigned char>(c);
    return value;
}

// --- VP8: a key frame's header names its size (RFC 6386, 9.1); other frames keep it. Versions 4 to 7
// are reserved: the decoder guesses their filters, this reader does not.
void read_vp8_frame(StreamHeaders& stream, std::string_view frame) {
    if (frame.empty()) return;
    const auto tag = static_cast<unsigned char>(frame[0]);
    if (((tag >> 1) & 7u) > 3) {
        stream.unreadable = true;
        return;
    }
    if (tag & 1u) return;  // an interframe
    if (frame.size() < 10 || frame.substr(3, 3) != "\x9d\x01\x2a") {
        stream.unreadable = true;
        return;
    }
    note(stream, little_endian(frame.substr(6, 2)) & 0x3fff, little_endian(frame.substr(8, 2)) & 0x3fff);
}

// --- VP9: the uncompressed header of every frame (the VP9 bitstream format, 6.2). A key frame or
// an intra-only frame names its size; an inter frame either takes a reference's (named earlier) or
// names a new one. What the decoder refuses (reserved bits set, a sampling the profile does not
// have) is refused here too.
bool read_vp9_color_config(BitReader& in, unsigned profile) {
    if (profile >= 2) in.bits(1);  // ten_or_twelve_bit
    const bool high_sampling = profile == 1 || profile == 3;
    if (in.bits(3) != 7) {  // color_space: not RGB
        in.bits(1);         // color_range
        if (!high_sampling) return true;
        const std::uint32_t subsampling = in.bits(2);
        return subsampling != 3 && in.bits(1) == 0;  // 4:2:0 is profiles 0 and 2; reserved_zero
    }
    return high_sampling && in.bits(1) == 0;  // RGB is 4:4:4, profiles 1 and 3 only; reserved_zero
}

void read_vp9_size(StreamHeaders& stream, BitReader& in) {
    const std::uint64_t width = in.bits(16) + std::uint64_t{1};
    const std::uint64_t height = in.bits(16) + std::uint64_t{1};
    if (in.failed) return;
    note(stream, width, height);
}

constexpr std::size_t kWholeBlock = std::string_view::npos;

// One frame's header. Returns the bytes the decoder takes for it when that is known from the header
// alone (a frame shown again: one byte, two in profile 3), else kWholeBlock.
std::size_t read_vp9_one(StreamHeaders& stream, std::string_view frame) {
    if (frame.empty()) return kWholeBlock;  // a frame that was dropped
    BitReader in{frame};
    if (in.bits(2) != 2) {  // frame_marker
        stream.unreadable = true;
        return kWholeBlock;
    }
    const std::uint32_t low = in.bits(1);
    const unsigned profile = (in.bits(1) << 1) | low;
    if (profile == 3 && in.bits(1) != 0) {  // reserved_zero: profile 4 and up do not exist
        stream.unreadable = true;
        return kWholeBlock;
    }
    if (in.bits(1)) {  // show_existing_frame: a frame decoded before
        in.bits(3);
        if (in.failed) stream.unreadable = true;
        return profile == 3 ? 2 : 1;
    }
    const bool key_frame = in.bits(1) == 0;
    const bool show_frame = in.bits(1) != 0;
    const bool error_resilient = in.bits(1) != 0;
    auto sync_code = [&] { return in.bits(24) == 0x498342; };
    bool valid = true;
    if (key_frame) {
        valid = sync_code() && read_vp9_color_config(in, profile);
        if (valid) read_vp9_size(stream, in);
    } else {
        const bool intra_only = show_frame ? false : in.bits(1) != 0;
        if (!error_resilient) in.bits(2);  // reset_frame_context
        if (intra_only) {
            valid = sync_code() && (profile == 0 || read_vp9_color_config(in, profile));
            in.bits(8);  // refresh_frame_flags
            if (valid) read_vp9_size(stream, in);
        } else {
            in.bits(8);        // refresh_frame_flags
            in.skip(3 * 4);    // ref_frame_idx and ref_frame_sign_bias of three references
            bool found_ref = false;
            for (int i = 0; i < 3 && !found_ref; ++i) found_ref = in.bits(1) != 0;
            if (!found_ref) read_vp9_size(stream, in);
        }
    }
    if (in.failed || !valid) stream.unreadable = true;
    return kWholeBlock;
}

// A superframe packs several frames in one block and indexes them at its end (Annex B). A block that
// ends like an index but does not hold one is refused by the decoder whole. Without an index the
// decoder reads on after a frame shown again, past zero bytes: what follows is a frame of its own.
void read_vp9_frame(StreamHeaders& stream, std::string_view block) {
    if (block.empty()) return;
    const auto marker = static_cast<unsigned char>(block.back());
    if ((marker & 0xe0) == 0xc0) {
        const std::size_t bytes = ((marker >> 3) & 3u) + 1;
        const std::size_t frames = (marker & 7u) + 1;
        const std::size_t index_size = 2 + bytes * frames;
        if (block.size() < index_size || static_cast<unsigned char>(block[block.size() - index_size]) != marker) {
            stream.unreadable = true;
            return;
        }
        std::string_view index = block.substr(block.size() - index_size + 1, bytes * frames);
        std::string_view rest = block.substr(0, block.size() - index_size);
        for (std::size_t i = 0; i < frames; ++i) {
            const std::uint32_t size = little_endian(index.substr(i * bytes, bytes));
            if (size > rest.size()) {
                stream.unreadable = true;
                return;
            }
            read_vp9_one(stream, rest.substr(0, size));
            rest.remove_prefix(size);
        }
        return;
    }
    while (!block.empty() && !stream.unreadable) {
        const std::size_t taken = read_vp9_one(stream, block);
        if (taken == kWholeBlock || taken >= block.size()) return;
        block.remove_prefix(taken);
        while (!block.empty() && block.front() == '\0') block.remove_prefix(1);
    }
}

// --- H.264 and H.265: sequence parameter sets, wherever they come.

// A unit's payload as the decoder takes it: emulation prevention bytes (00 00 03) removed, and the
// payload ends where a start code (00 00 01 or 00 00 02) would begin inside the unit. Only as far as
// a parameter set's size can lie: a few thousand bits in, after the longest scaling lists.
struct Payload {
    std::string bytes;
    // How many of its first bytes are the unit's own, unchanged: up to the first byte removed.
    std::size_t plain = 0;
};

Payload payload_of(std::string_view unit) {
    unit = unit.substr(0, 4096);
    Payload out;
    out.bytes.reserve(unit.size());
    out.plain = std::numeric_limits<std::size_t>::max();
    int zeros = 0;
    for (const char c : unit) {
        if (zeros >= 2 && (c == 1 || c == 2)) {
            out.bytes.resize(out.bytes.size() - 2);
            break;
        }
        if (zeros >= 2 && c == 3) {
            out.plain = std::min(out.plain, out.bytes.size());
            zeros = 0;
            continue;
        }
        zeros = c == 0 ? zeros + 1 : 0;
        out.bytes += c;
    }
    out.plain = std::min(out.plain, out.bytes.size());
    return out;
}

// Profiles whose sequence parameter set the decoder and this reader read alike, checked against the
// decoder: Baseline, Main and Extended without the chroma and bit-depth fields, High, High 10, High
// 4:2:2, High 4:4:4 Predictive and CAVLC 4:4:4 Intra with them. For other profile numbers the
// decoder's list of those with the fields is not the standard's (the old 144 is on it, 134, 135 and
// 139 are not): such a set could be read two ways, and is not read at all.
constexpr std::array<std::uint32_t, 3> kH264ProfilesWithout = {66, 77, 88};
constexpr std::array<std::uint32_t, 5> kH264ProfilesWith = {100, 110, 122, 244, 44};

// One scaling list; false for a step the decoder refuses.
bool h264_scaling_list(BitReader& in, int size) {
    std::int64_t last = 8, next = 8;
    for (int j = 0; j < size && !in.failed; ++j) {
        if (next != 0) {
            const std::int64_t delta = in.se();
            if (delta < -128 || delta > 127) return false;
            next = (last + delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
    return true;
}

bool fits_int32(std::int64_t value) {
    return value > std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

// The sample aspect ratios of aspect_ratio_idc 1 to 16 (ITU-T H.264, table E-1; H.265 shares it).
constexpr std::array<PixelAspect, 17> kTableAspects = {{{0, 0}, {1, 1}, {12, 11}, {10, 11}, {16, 11}, {40, 33},
                                                       {24, 11}, {20, 11}, {32, 11}, {80, 33}, {18, 11}, {15, 11},
                                                       {64, 33}, {160, 99}, {4, 3}, {3, 2}, {2, 1}}};
constexpr std::uint32_t kExtendedAspect = 255;

void note_aspect(StreamHeaders& stream, PixelAspect aspect) {
    if (!aspect.named()) return;
    const auto wider = [](PixelAspect a, PixelAspect b) { return std::uint64_t{a.num} * b.den > std::uint64_t{b.num} * a.den; };
    if (!stream.widest.named() || wider(aspect, stream.widest)) stream.widest = aspect;
    if (!stream.tallest.named() || wider(stream.tallest, aspect)) stream.tallest = aspect;
}

// The rest of an H.264 set up to its sample aspect ratio (E.1.1), which the decoder gives its pictures
// and the web view scales them by. A set that ends before it names none.
void read_h264_aspect(StreamHeaders& stream, BitReader& in, bool frame_mbs_only) {
    if (!frame_mbs_only) in.bits(1);  // mb_adaptive_frame_field_flag
    in.bits(1);                       // direct_8x8_inference_flag
    if (in.bits(1))                   // frame_cropping_flag
        for (int i = 0; i < 4; ++i) in.ue();
    if (!in.bits(1) || !in.bits(1)) return;  // vui_parameters_present_flag, aspect_ratio_info_present_flag
    const std::uint32_t idc = in.bits(8);
    PixelAspect aspect;
    if (idc < kTableAspects.size()) {
        aspect = kTableAspects[idc];
    } else if (idc == kExtendedAspect) {
        aspect.num = in.bits(16);
        aspect.den = in.bits(16);
    }
    if (!in.failed) note_aspect(stream, aspect);
}

// ITU-T H.264, 7.3.2.1.1, as far as the picture's size. A value the decoder refuses makes it drop
// the set and read the unit again with its emulation prevention bytes left in: a set that fails or
// holds such a byte before its size is not measured.
void read_h264_sps(StreamHeaders& stream, std::string_view unit) {
    const Payload payload = payload_of(unit.substr(1));
    BitReader in{payload.bytes};
    const std::uint32_t profile = in.bits(8);
    in.bits(16);  // constraint flags, level_idc
    const bool with_chroma = one_of(kH264ProfilesWith, profile);
    bool valid = with_chroma || one_of(kH264ProfilesWithout, profile);
    valid = in.ue() <= 31 && valid;  // seq_parameter_set_id
    if (with_chroma) {
        const std::uint32_t chroma_format = in.ue();
        valid = chroma_format <= 3 && valid;
        if (chroma_format == 3) valid = in.bits(1) == 0 && valid;  // separate colour planes: not decoded
        const std::uint32_t luma_depth = in.ue();                // bit_depth_luma_minus8
        const std::uint32_t chroma_depth = in.ue();              // bit_depth_chroma_minus8
        valid = luma_depth <= 6 && chroma_depth == luma_depth && valid;
        in.bits(1);                          // qpprime_y_zero_transform_bypass_flag
        if (in.bits(1)) {                    // seq_scaling_matrix_present_flag
            const int lists = chroma_format != 3 ? 8 : 12;
            for (int i = 0; i < lists && valid; ++i)
                if (in.bits(1)) valid = h264_scaling_list(in, i < 6 ? 16 : 64);
        }
    }
    valid = in.ue() <= 12 && valid;  // log2_max_frame_num_minus4
    const std::uint32_t poc_type = in.ue();
    if (poc_type == 0) {
        valid = in.ue() <= 12 && valid;  // log2_max_pic_order_cnt_lsb_minus4
    } else if (poc_type == 1) {
        in.bits(1);                                           // delta_pic_order_always_zero_flag
        valid = fits_int32(in.se()) && fits_int32(in.se()) && valid;  // the two offsets
        const std::uint32_t cycle = in.ue();
        if (cycle > 255) in.failed = true;
        for (std::uint32_t i = 0; i < cycle && !in.failed; ++i) valid = fits_int32(in.se()) && valid;
    } else if (poc_type != 2) {
        valid = false;
    }
    valid = in.ue() <= 16 && valid;  // max_num_ref_frames
    in.bits(1);                      // gaps_in_frame_num_value_allowed_flag
    const std::uint64_t width_in_mbs = in.ue() + std::uint64_t{1};
    const std::uint64_t height_in_map_units = in.ue() + std::uint64_t{1};
    const bool frame_mbs_only = in.bits(1) != 0;
    if (in.failed || !valid || in.at > payload.plain * 8) {
        stream.unreadable = true;
        return;
    }
    // Before cropping: the decoder holds whole macroblocks.
    note(stream, width_in_mbs * 16, height_in_map_units * 16 * (frame_mbs_only ? 1 : 2));
    read_h264_aspect(stream, in, frame_mbs_only);
}

// Main, Main 10, Main Still Picture and the format range extensions: what the decoder was checked
// against. A profile number of 0 stands for the first compatible profile flagged, as the decoder
// takes it.
constexpr std::array<std::uint32_t, 4> kH265Profiles = {1, 2, 3, 4};

// ITU-T H.265, 7.3.2.2.1, as far as the picture's size. Only a set of the base layer: the decoder
// skips the others, whose syntax differs from here on.
void read_h265_sps(StreamHeaders& stream, std::string_view unit) {
    if (unit.size() < 2) {
        stream.unreadable = true;
        return;
    }
    const auto first = static_cast<unsigned char>(unit[0]);
    const auto second = static_cast<unsigned char>(unit[1]);
    const unsigned layer = ((first & 1u) << 5) | (second >> 3);
    if ((first & 0x80) || layer != 0 || (second & 7u) == 0) {  // forbidden bit, nuh_layer_id, temporal id
        stream.unreadable = true;
        return;
    }
    const Payload payload = payload_of(unit.substr(2));
    BitReader in{payload.bytes};
    in.bits(4);                                   // sps_video_parameter_set_id
    const std::uint32_t sub_layers = in.bits(3);  // sps_max_sub_layers_minus1
    in.bits(1);                                   // sps_temporal_id_nesting_flag
    // profile_tier_level: the general profile (88 bits) and level (8), then each sub-layer's.
    const std::uint32_t profile_space = in.bits(2);
    in.bits(1);  // general_tier_flag
    std::uint32_t profile = in.bits(5);
    for (std::uint32_t i = 0; i < 32; ++i)
        if (in.bits(1) && profile == 0 && i > 0) profile = i;  // general_profile_compatibility_flag
    in.skip(48 + 8);  // constraint flags, general_level_idc
    std::array<bool, 8> profile_present{}, level_present{};
    for (std::uint32_t i = 0; i < sub_layers; ++i) {
        profile_present[i] = in.bits(1) != 0;
        level_present[i] = in.bits(1) != 0;
    }
    if (sub_layers > 0)
        for (std::uint32_t i = sub_layers; i < 8; ++i) in.bits(2);
    for (std::uint32_t i = 0; i < sub_layers; ++i) {
        if (profile_present[i]) in.skip(88);
        if (level_present[i]) in.skip(8);
    }
    bool valid = profile_space == 0 && one_of(kH265Profiles, profile) && sub_layers <= 6;
    valid = in.ue() <= 15 && valid;  // sps_seq_parameter_set_id
    const std::uint32_t chroma_format = in.ue();
    valid = chroma_format <= 3 && valid;
    if (chroma_format == 3) in.bits(1);  // separate_colour_plane_flag
    const std::uint32_t width = in.ue();
    const std::uint32_t height = in.ue();
    if (in.failed || !valid) {
        stream.unreadable = true;
        return;
    }
    // Before the conformance window: the decoder holds whole coding blocks.
    note(stream, width, height);
}

// H.264 units of type 15 carry the sequence parameter sets of further views or layers, which the
// decoder does not read; a stream holding one is refused rather than half measured.
void read_nal_unit(StreamHeaders& stream, std::string_view unit) {
    if (unit.empty()) return;
    const auto first = static_cast<unsigned char>(unit[0]);
    if (stream.codec == VideoCodec::H264) {
        const unsigned type = first & 0x1fu;
        if (type == 7 && (first & 0x80)) stream.unreadable = true;  // forbidden_zero_bit
        else if (type == 7) read_h264_sps(stream, unit);
        else if (type == 15) stream.unreadable = true;
    } else if (stream.codec == VideoCodec::H265 && ((first >> 1) & 0x3f) == 33) {
        read_h265_sps(stream, unit);
    }
}

// Whether the bytes hold 00 00 01 or 00 00 02 anywhere. The decoder ends a unit there and reads what
// follows the next 00 00 01 as units of their own, even inside a unit whose length the container gives;
// a conforming unit never holds either (its encoder escapes them).
bool holds_start_code(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    // At i the three bytes ending there are looked at; a byte above 2 rules out the three that hold
    // it, a byte other than zero before the last the two that do.
    for (std::size_t i = 2; i < size;) {
        if (p[i] > 2)
            i += 3;
        else if (p[i - 1] != 0)
            i += 2;
        else if (p[i - 2] != 0 || p[i] == 0)
            i += 1;
        else
            return true;
    }
    return false;
}

// A unit behind a length, read as the decoder reads it: one that holds a start code is several
// units to the decoder, hidden from a reader of lengths, and is not read at all.
void read_unit_of_length(StreamHeaders& stream, std::string_view unit) {
    if (holds_start_code(unit))
        stream.unreadable = true;
    else
        read_nal_unit(stream, unit);
}

// `count` units of a codec configuration, each behind a two-byte length; false when they run past it.
bool read_config_units(StreamHeaders& stream, std::string_view& config, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (config.size() < 2 || big_endian(config.substr(0, 2)) > config.size() - 2) return false;
        const std::uint32_t length = big_endian(config.substr(0, 2));
        read_unit_of_length(stream, config.substr(2, length));
        config.remove_prefix(2 + length);
    }
    return true;
}

// "avcC" (ISO/IEC 14496-15, 5.3.3.1): the length size, then the sequence and picture parameter sets.
// The decoder takes each unit by its own type, whichever list holds it.
void read_avc_config(StreamHeaders& stream, std::string_view config) {
    if (config.size() < 6 || config[0] != 1) {
        stream.unreadable = true;
        return;
    }
    stream.nal_length_size = (static_cast<unsigned char>(config[4]) & 3u) + 1;
    const std::size_t sets = static_cast<unsigned char>(config[5]) & 0x1fu;
    config.remove_prefix(6);
    if (!read_config_units(stream, config, sets)) {
        stream.unreadable = true;
        return;
    }
    if (config.empty()) return;
    const std::size_t pictures = static_cast<unsigned char>(config[0]);
    config.remove_prefix(1);
    if (!read_config_units(stream, config, pictures)) stream.unreadable = true;
}

// The decoder takes a frame of a stream with unit lengths that is shaped like an "avcC" (its first
// bytes, then at least one sequence and one picture parameter set of the right types, each within the
// frame) for a new configuration, and reads it as one.
bool looks_like_avc_config(std::string_view frame) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(frame[i]); };
    if (frame.size() < 9 || byte(0) != 1 || byte(2) != 0 || (byte(4) & 0xfc) != 0xfc) return false;
    std::size_t at = 6;
    auto units_of_type = [&](std::size_t count, unsigned type) {
        if (count == 0) return false;
        for (; count > 0; --count) {
            if (at + 3 > frame.size()) return false;
            const std::size_t length = big_endian(frame.substr(at, 2)) + std::size_t{2};
            if (length > frame.size() - at || (byte(at + 2) & 0x9fu) != type) return false;
            at += length;
        }
        return true;
    };
    if (!units_of_type(byte(5) & 0x1fu, 7) || at >= frame.size()) return false;
    const std::size_t pictures = byte(at++);
    return units_of_type(pictures, 8);
}

// Units after a length of nal_length_size bytes each, or between start codes (00 00 01).
void read_nal_units(StreamHeaders& stream, std::string_view data) {
    if (stream.nal_length_size > 0) {
        if (stream.codec == VideoCodec::H264 && looks_like_avc_config(data)) {
            read_avc_config(stream, data);
            return;
        }
        while (!data.empty()) {
            if (data.size() < stream.nal_length_size) {
                stream.unreadable = true;
                return;
            }
            const std::uint32_t length = big_endian(data.substr(0, stream.nal_length_size));
            data.remove_prefix(stream.nal_length_size);
            if (length > data.size()) {
                stream.unreadable = true;
                return;
            }
            read_unit_of_length(stream, data.substr(0, length));
            if (stream.unreadable) return;
            data.remove_prefix(length);
        }
        return;
    }
    constexpr std::string_view kStart("\0\0\1", 3);
    std::size_t at = data.find(kStart);
    while (at != std::string_view::npos) {
        const std::size_t begin = at + kStart.size();
        const std::size_t next = data.find(kStart, begin);
        std::string_view unit = data.substr(begin, next == std::string_view::npos ? std::string_view::npos : next - begin);
        // The zero before a four-byte start code belongs to the next one.
        while (!unit.empty() && unit.back() == '\0') unit.remove_suffix(1);
        read_nal_unit(stream, unit);
        at = next;
    }
}

// "hvcC" (ISO/IEC 14496-15, 8.3.3.1): 22 bytes of profile and format, the length size among them,
// then arrays of parameter sets.
void read_hevc_config(StreamHeaders& stream, std::string_view config) {
    if (config.size() < 23 || config[0] != 1) {
        stream.unreadable = true;
        return;
    }
    stream.nal_length_size = (static_cast<unsigned char>(config[21]) & 3u) + 1;
    const std::size_t arrays = static_cast<unsigned char>(config[22]);
    config.remove_prefix(23);
    for (std::size_t a = 0; a < arrays; ++a) {
        if (config.size() < 3) {
            stream.unreadable = true;
            return;
        }
        const std::uint32_t units = big_endian(config.substr(1, 2));
        config.remove_prefix(3);
        if (!read_config_units(stream, config, units)) {
            stream.unreadable = true;
            return;
        }
    }
}

}  // namespace

std::optional<VideoCodec> video_codec(std::string_view media_type) {
    if (media_type == "video/x-vp8") return VideoCodec::Vp8;
    if (media_type == "video/x-vp9") return VideoCodec::Vp9;
    if (media_type == "video/x-h264") return VideoCodec::H264;
    if (media_type == "video/x-h265") return VideoCodec::H265;
    if (media_type == "image/jpeg") return VideoCodec::Jpeg;
    return std::nullopt;
}

void note_frame_size(StreamHeaders& stream, FrameSize size) {
    if (size.pixels() > stream.largest.pixels()) stream.largest = size;
    if (size.longer_side() > stream.longest.longer_side()) stream.longest = size;
}

void read_codec_config(StreamHeaders& stream, std::string_view config) {
    if (stream.codec == VideoCodec::H264) read_avc_config(stream, config);
    if (stream.codec == VideoCodec::H265) read_hevc_config(stream, config);
}

void read_frame(StreamHeaders& stream, std::string_view frame) {
    switch (stream.codec) {
        case VideoCodec::Vp8: read_vp8_frame(stream, frame); break;
        case VideoCodec::Vp9: read_vp9_frame(stream, frame); break;
        case VideoCodec::H264:
        case VideoCodec::H265: read_nal_units(stream, frame); break;
        case VideoCodec::Jpeg: break;  // pictures: the picture check reads them (video_check.cpp)
    }
}
