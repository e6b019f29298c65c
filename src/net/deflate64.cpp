/*
 * Decodes a Deflate64 stream bit by bit without keeping the whole output. read() hands out bytes
 * from a 64 KiB ring window and calls fill() only once every decoded byte has been flushed. fill()
 * steps through the Header, Stored and Codes stages until the window holds kWindow unflushed bytes
 * or the final block ends. Bits arrive least significant first through a 64-bit buffer, which
 * refill() tops up from the Input callback in blocks of kInputBlock. Each compressed block's
 * header rebuilds the literal/length and distance Huffman tables; lookups use a kFastBits table
 * and fall back to a bit-by-bit search.
 */
#include "net/deflate64.h"

#include <algorithm>
#include <cstring>

namespace {

// This must be a power of two, because positions are reduced to window slots with & (kWindow - 1).
constexpr size_t kWindow = 65536;
constexpr size_t kInputBlock = 65536;
constexpr int kMaxBits = 15;
// Codes up to 10 bits long are found with a single table lookup; longer codes use the bit-by-bit
// path in decode().
constexpr int kFastBits = 10;

// Length codes 257..285; Deflate64 gives 285 the base 3 and 16 extra bits (Deflate: 258, none).
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// Distance codes 0..31; 30 and 31 exist only in Deflate64.
constexpr uint32_t kDistBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

const std::string kCorrupt = "invalid Zip archive: corrupt Deflate64 data";
const std::string kTruncated = "invalid Zip archive: truncated Deflate64 data";

}  // namespace

// A canonical Huffman code: counts per length and symbols in code order for the bit-by-bit path,
// plus a table indexed by the next kFastBits input bits for the common short codes.
struct Deflate64Decoder::Huffman {
    std::array<uint16_t, kMaxBits + 1> count{};
    std::array<uint16_t, 320> symbol{};
    std::array<uint16_t, 1 << kFastBits> fast{};  // symbol << 4 | length; 0 where the code is longer

    // Returns false only when the lengths ask for more codes than a prefix code allows. A set that
    // leaves some codes unused is still accepted; decode() reports such an unused code as corrupt
    // when it meets one.
    bool build(const uint8_t* lengths, int n) {
        count.fill(0);
        fast.fill(0);
        for (int i = 0; i < n; ++i) ++count[lengths[i]];
        // Symbols with length 0 are not in the code, so they are not counted.
        count[0] = 0;
        // left is the number of unused codes of the current length. For lengths {2,1,3,3} it goes
        // 1→1→1→0, so the code is complete. Adding another length-1 symbol would make it negative.
        int left = 1;
        for (int len = 1; len <= kMaxBits; ++len) {
            left = (left << 1) - count[len];
            if (left < 0) return false;  // more codes than the lengths allow
        }
        // offs[len] is where the symbols of that length begin in symbol[]. For {2,1,3,3} this
        // gives offs[2]=1, offs[3]=2, so symbol[] ends up as 1,0,2,3, matching the codes 0, 10,
        // 110 and 111.
        std::array<uint16_t, kMaxBits + 2> offs{};
        for (int len = 1; len <= kMaxBits; ++len) offs[len + 1] = offs[len] + count[len];
        for (int i = 0; i < n; ++i)
            if (lengths[i]) symbol[offs[lengths[i]]++] = static_cast<uint16_t>(i);

        // Deflate sends codes most significant bit first inside a least-significant-first stream,
        // so the fast table is indexed by the bit-reversed code.
        uint32_t code = 0;
        int index = 0;
        for (int len = 1; len <= kMaxBits; ++len) {
            for (int k = 0; k < count[len]; ++k, ++code, ++index) {
                if (len > kFastBits) continue;
                uint32_t reversed = 0;
                for (int b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
                // A code of len bits fills every table slot whose low len bits equal the reversed
                // code: 1 << (kFastBits - len) slots, one every 1 << len. Because every entry
                // holds a length of at least 1, no real entry is ever 0.
                for (uint32_t fill = reversed; fill < (1u << kFastBits); fill += 1u << len)
                    fast[fill] = static_cast<uint16_t>(symbol[index] << 4 | len);
            }
            code <<= 1;
        }
        return true;
    }
};

Deflate64Decoder::Deflate64Decoder(Input input)
    : input_(std::move(input)), in_(kInputBlock), window_(kWindow),
      lit_(std::make_unique<Huffman>()), dist_(std::make_unique<Huffman>()) {}

Deflate64Decoder::~Deflate64Decoder() = default;

void Deflate64Decoder::refill() {
    // Reads whole bytes until more than 56 bits are buffered, so the 64-bit buffer never overflows
    // and at least 57 bits are available unless the input has ended.
    while (bitcnt_ <= 56) {
        if (in_pos_ == in_len_) {
            if (in_end_) return;
            auto got = input_(in_.data(), in_.size());
            if (!got || *got == 0) {
                // A failing source reads as the end of input; the decoder reports it as truncation.
                in_end_ = true;
                return;
            }
            in_pos_ = 0;
            in_len_ = *got;
        }
        bitbuf_ |= static_cast<uint64_t>(in_[in_pos_++]) << bitcnt_;
        bitcnt_ += 8;
    }
}

Status Deflate64Decoder::need(int bits) {
    if (bitcnt_ < bits) refill();
    if (bitcnt_ < bits) return fail(kTruncated);
    return {};
}

// The caller must have made sure with need() or refill() that bits are buffered. take(0) returns
// 0, which lets the zero-width extra-bit fields of the tables go through the same path.
uint32_t Deflate64Decoder::take(int bits) {
    uint32_t v = static_cast<uint32_t>(bitbuf_ & ((uint64_t{1} << bits) - 1));
    bitbuf_ >>= bits;
    bitcnt_ -= bits;
    return v;
}

// Bits beyond bitcnt_ read as zero. If the fast entry's code is longer than the bits actually
// buffered, the input ended in the middle of a code and the result is truncation.
Result<int> Deflate64Decoder::decode(const Huffman& h) {
    if (bitcnt_ < kMaxBits) refill();
    uint16_t entry = h.fast[bitbuf_ & ((1u << kFastBits) - 1)];
    if (entry) {
        int len = entry & 15;
        if (len > bitcnt_) return fail(kTruncated);
        take(len);
        return entry >> 4;
    }
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
        if (len > bitcnt_) return fail(kTruncated);
        code |= static_cast<int>((bitbuf_ >> (len - 1)) & 1);
        int count = h.count[len];
        // code is the first len bits read most significant first, and first is the lowest code of
        // length len. A code in [first, first + count) selects this length's symbols, which start
        // at index in symbol[].
        if (code - count < first) {
            take(len);
            return h.symbol[index + (code - first)];
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return fail(kCorrupt);  // a code the tables leave unassigned
}

Status Deflate64Decoder::read_header() {
    // The block just finished was marked final, so the stream is over. Any bits left after it are
    // ignored.
    if (final_block_) {
        stage_ = Stage::Done;
        return {};
    }
    if (auto st = need(3); !st) return st;
    final_block_ = take(1) != 0;
    switch (take(2)) {
        case 0: {
            // Drops the rest of the current partly used byte. take(0) is harmless when the buffer
            // is already on a byte boundary.
            take(bitcnt_ % 8);  // stored blocks start on a byte boundary
            if (auto st = need(32); !st) return st;
            uint32_t len = take(16), nlen = take(16);
            // nlen must be the one's complement of len; for example, len 5 requires nlen 0xfffa.
            if ((len ^ 0xffff) != nlen) return fail(kCorrupt);
            stored_left_ = len;
            stage_ = Stage::Stored;
            return {};
        }
        case 1: {
            // Fixed Huffman codes. The 32 five-bit distance codes include 30 and 31, which only
            // Deflate64 gives meaning to.
            uint8_t lengths[288 + 32];
            std::fill(lengths, lengths + 144, 8);
            std::fill(lengths + 144, lengths + 256, 9);
            std::fill(lengths + 256, lengths + 280, 7);
            std::fill(lengths + 280, lengths + 288, 8);
            std::fill(lengths + 288, lengths + 320, 5);
            lit_->build(lengths, 288);
            dist_->build(lengths + 288, 32);
            stage_ = Stage::Codes;
            return {};
        }
        case 2:
            if (auto st = read_dynamic_tables(); !st) return st;
            stage_ = Stage::Codes;
            return {};
        default:
            return fail(kCorrupt);
    }
}

// Reads a dynamic block's code-length code (up to 19 three-bit lengths, sent in kCodeLengthOrder).
// It then uses that code to read nlen literal/length lengths and ndist distance lengths as one
// run, so a repeat may cross from one table into the other.
Status Deflate64Decoder::read_dynamic_tables() {
    if (auto st = need(14); !st) return st;
    int nlen = static_cast<int>(take(5)) + 257;
    int ndist = static_cast<int>(take(5)) + 1;
    int ncode = static_cast<int>(take(4)) + 4;
    // ndist can be at most 32 from its five bits, so only nlen needs a check for lengths[] to hold
    // nlen + ndist entries.
    if (nlen > 286) return fail(kCorrupt);

    uint8_t lengths[286 + 32] = {};
    for (int i = 0; i < ncode; ++i) {
        if (auto st = need(3); !st) return st;
        lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(take(3));
    }
    Huffman code_lengths;
    if (!code_lengths.build(lengths, 19)) return fail(kCorrupt);

    std::fill(lengths, lengths + 19, 0);
    int i = 0;
    while (i < nlen + ndist) {
        auto sym = decode(code_lengths);
        if (!sym) return fail(sym.error());
        if (*sym < 16) {
            lengths[i++] = static_cast<uint8_t>(*sym);
            continue;
        }
        uint8_t value = 0;
        int repeat = 0;
        // 16 repeats the previous length 3 to 6 times, so it needs a previous length. 17 gives 3
        // to 10 zeros and 18 gives 11 to 138 zeros; for example, 18 followed by 127 gives 138
        // zeros.
        if (*sym == 16) {
            if (i == 0) return fail(kCorrupt);
            value = lengths[i - 1];
            if (auto st = need(2); !st) return st;
            repeat = 3 + static_cast<int>(take(2));
        } else if (*sym == 17) {
            if (auto st = need(3); !st) return st;
            repeat = 3 + static_cast<int>(take(3));
        } else {
            if (auto st = need(7); !st) return st;
            repeat = 11 + static_cast<int>(take(7));
        }
        if (i + repeat > nlen + ndist) return fail(kCorrupt);
        while (repeat--) lengths[i++] = value;
    }
    // A block with no end-of-block code could never end.
    if (lengths[256] == 0) return fail(kCorrupt);  // no end-of-block code
    if (!lit_->build(lengths, nlen) || !dist_->build(lengths + nlen, ndist)) return fail(kCorrupt);
    return {};
}

// Decodes literals and copies into the window until the unflushed bytes fill it or an end-of-block
// symbol returns to the Header stage. A copy that does not fit is kept in copy_left_ and
// copy_dist_ and resumed on the next call.
Status Deflate64Decoder::decode_codes() {
    while (pos_ - flushed_ < kWindow) {
        if (copy_left_) {
            size_t room = kWindow - (pos_ - flushed_);
            size_t n = std::min<size_t>(copy_left_, room);
            // Copying one byte at a time lets a copy overlap its own output. With dist 1 and
            // length 10, one byte is repeated ten times. Any slot written here has already been
            // flushed, because pos_ - flushed_ stays below kWindow.
            for (size_t k = 0; k < n; ++k, ++pos_)
                window_[pos_ & (kWindow - 1)] = window_[(pos_ - copy_dist_) & (kWindow - 1)];
            copy_left_ -= static_cast<uint32_t>(n);
            continue;
        }
        auto sym = decode(*lit_);
        if (!sym) return fail(sym.error());
        if (*sym < 256) {
            window_[pos_++ & (kWindow - 1)] = static_cast<uint8_t>(*sym);
            continue;
        }
        if (*sym == 256) {
            stage_ = Stage::Header;
            return {};
        }
        int lcode = *sym - 257;
        // Symbols 286 and 287 have no length, even though the fixed code assigns them.
        if (lcode >= 29) return fail(kCorrupt);
        if (auto st = need(kLengthExtra[lcode]); !st) return st;
        uint32_t length = kLengthBase[lcode] + take(kLengthExtra[lcode]);
        auto dcode = decode(*dist_);
        if (!dcode) return fail(dcode.error());
        if (auto st = need(kDistExtra[*dcode]); !st) return st;
        uint32_t dist = kDistBase[*dcode] + take(kDistExtra[*dcode]);
        // dist is at most 65536, which is the window size. The only other limit is that a copy may
        // not reach before the first decoded byte.
        if (dist > pos_) return fail(kCorrupt);  // reaches before the start of the data
        copy_left_ = length;
        copy_dist_ = dist;
    }
    return {};
}

// Runs the stage machine until either kWindow bytes wait to be flushed or the stream is done. A
// failure leaves stage_ as it was and is passed up to read().
Status Deflate64Decoder::fill() {
    while (stage_ != Stage::Done && pos_ - flushed_ < kWindow) {
        switch (stage_) {
            case Stage::Header:
                if (auto st = read_header(); !st) return st;
                break;
            case Stage::Stored:
                while (stored_left_ && pos_ - flushed_ < kWindow) {
                    if (auto st = need(8); !st) return st;
                    window_[pos_++ & (kWindow - 1)] = static_cast<uint8_t>(take(8));
                    --stored_left_;
                }
                if (!stored_left_) stage_ = Stage::Header;
                break;
            case Stage::Codes:
                if (auto st = decode_codes(); !st) return st;
                break;
            case Stage::Done:
                break;
        }
    }
    return {};
}

// Returns fewer than n bytes only at the end of the stream. Once everything has been handed over,
// it returns 0.
Result<size_t> Deflate64Decoder::read(uint8_t* out, size_t n) {
    size_t produced = 0;
    while (produced < n) {
        if (pos_ > flushed_) {
            size_t at = flushed_ & (kWindow - 1);
            // The chunk also stops at the end of the window's storage. For example, with flushed_
            // 65530 and pos_ 65546, the bytes come out as 6 and then 10, because the ring wraps.
            size_t chunk = std::min({static_cast<size_t>(pos_ - flushed_), n - produced, kWindow - at});
            std::memcpy(out + produced, window_.data() + at, chunk);
            produced += chunk;
            flushed_ += chunk;
            continue;
        }
        if (stage_ == Stage::Done) break;
        if (auto st = fill(); !st) return fail(st.error());
    }
    return produced;
}
