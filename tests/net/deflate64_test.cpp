#include "net/deflate64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Writes a Deflate bit stream by hand: Huffman codes most significant bit first, everything else
// least significant bit first.
class BitWriter {
public:
    void bits(uint32_t value, int count) {
        for (int i = 0; i < count; ++i) bit((value >> i) & 1);
    }
    void code(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) bit((value >> i) & 1);
    }
    void align() {
        while (used_) bit(0);
    }
    void byte(uint8_t b) { bits(b, 8); }
    std::string take() {
        align();
        return out_;
    }

    // The fixed literal/length code of Deflate.
    void literal(uint32_t sym) {
        if (sym < 144) code(0x30 + sym, 8);
        else if (sym < 256) code(0x190 + sym - 144, 9);
        else if (sym < 280) code(sym - 256, 7);
        else code(0xc0 + sym - 280, 8);
    }

private:
    void bit(uint32_t b) {
        if (used_ == 0) out_.push_back(0);
        out_.back() = static_cast<char>(out_.back() | (b << used_));
        used_ = (used_ + 1) % 8;
    }
    std::string out_;
    int used_ = 0;
};

std::string pseudo_random(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (auto& c : s) {
        seed = seed * 1103515245 + 12345;
        c = static_cast<char>(seed >> 16);
    }
    return s;
}

Result<std::string> inflate64(const std::string& stream, size_t chunk) {
    size_t at = 0;
    Deflate64Decoder d([&](uint8_t* buf, size_t cap) -> Result<size_t> {
        // Hand the input over in small pieces so bit reads cross refills.
        size_t n = std::min({cap, stream.size() - at, size_t{1000}});
        std::memcpy(buf, stream.data() + at, n);
        at += n;
        return n;
    });
    std::string out;
    std::string buf(chunk, '\0');
    for (;;) {
        auto got = d.read(reinterpret_cast<uint8_t*>(buf.data()), buf.size());
        if (!got) return fail(got.error());
        if (*got == 0) return out;
        out.append(buf, 0, *got);
    }
}

struct Fixture {
    std::string stream;
    std::string expected;
};

// A stored block, then a fixed-code block with plain literals, a copy from 33,000 bytes back using
// length code 285 (3 + 16 extra bits) and distance code 30, and an overlapping copy of 65,538 bytes
// from 49,253 back with distance code 31: all three out of reach of plain Deflate.
Fixture deflate64_fixture() {
    BitWriter w;
    Fixture f;
    std::string head = pseudo_random(1000, 7);
    w.bits(0, 1);
    w.bits(0, 2);
    w.align();
    w.bits(1000, 16);
    w.bits(1000 ^ 0xffff, 16);
    for (char c : head) w.byte(static_cast<uint8_t>(c));
    f.expected = head;

    w.bits(1, 1);
    w.bits(1, 2);
    std::string literals = pseudo_random(50000, 11);
    for (char c : literals) w.literal(static_cast<uint8_t>(c));
    f.expected += literals;

    auto copy = [&](uint32_t length, uint32_t dist_code, uint32_t dist_base, uint32_t dist_extra) {
        w.literal(285);
        w.bits(length - 3, 16);
        w.code(dist_code, 5);
        w.bits(dist_extra, 14);
        size_t from = f.expected.size() - (dist_base + dist_extra);
        for (uint32_t i = 0; i < length; ++i) f.expected.push_back(f.expected[from + i]);
    };
    copy(1003, 30, 32769, 231);
    copy(65538, 31, 49153, 100);
    w.literal(256);
    f.stream = w.take();
    return f;
}

}  // namespace

TEST(Deflate64, DecodesLongLengthsAndFarDistancesInAnyChunkSize) {
    auto f = deflate64_fixture();
    for (size_t chunk : {size_t{1}, size_t{777}, size_t{65536}, size_t{1} << 20}) {
        auto out = inflate64(f.stream, chunk);
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ(out->size(), f.expected.size()) << chunk;
        EXPECT_TRUE(*out == f.expected) << chunk;
    }
}

TEST(Deflate64, RefusesBrokenStreams) {
    auto f = deflate64_fixture();
    auto truncated = inflate64(f.stream.substr(0, f.stream.size() / 2), 4096);
    ASSERT_FALSE(truncated);
    EXPECT_EQ(truncated.error(), "invalid Zip archive: truncated Deflate64 data");

    BitWriter before_start;  // a copy from before the first byte
    before_start.bits(1, 1);
    before_start.bits(1, 2);
    before_start.literal('a');
    before_start.literal(257);
    before_start.code(1, 5);
    before_start.literal(256);
    auto far = inflate64(before_start.take(), 4096);
    ASSERT_FALSE(far);
    EXPECT_EQ(far.error(), "invalid Zip archive: corrupt Deflate64 data");

    BitWriter bad_type;
    bad_type.bits(1, 1);
    bad_type.bits(3, 2);
    EXPECT_FALSE(inflate64(bad_type.take(), 4096));

    BitWriter bad_stored;
    bad_stored.bits(1, 1);
    bad_stored.bits(0, 2);
    bad_stored.align();
    bad_stored.bits(5, 16);
    bad_stored.bits(5, 16);
    EXPECT_FALSE(inflate64(bad_stored.take(), 4096));
}
