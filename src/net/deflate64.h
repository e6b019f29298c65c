// Deflate64 ("enhanced deflate", zip method 9): Deflate with a 64 KiB window, length code 285
// meaning 3 plus 16 extra bits, and distance codes 30 and 31 (14 extra bits each). No Debian
// library decodes it, so this is our own streaming inflater.
//
//   Deflate64Decoder d(input);      input(buf, cap) hands over compressed bytes, 0 at their end
//   d.read(out, n)                  up to n decoded bytes; 0 once the final block is complete
//
// Memory stays fixed (the window plus an input buffer) whatever the size of the stream.
#pragma once

#include "core/result.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class Deflate64Decoder {
public:
    using Input = std::function<Result<size_t>(uint8_t* buf, size_t cap)>;

    explicit Deflate64Decoder(Input input);
    ~Deflate64Decoder();
    Deflate64Decoder(const Deflate64Decoder&) = delete;
    Deflate64Decoder& operator=(const Deflate64Decoder&) = delete;

    Result<size_t> read(uint8_t* out, size_t n);

    struct Huffman;

private:
    enum class Stage { Header, Stored, Codes, Done };

    Status fill();
    Status read_header();
    Status read_dynamic_tables();
    Status decode_codes();
    Result<int> decode(const Huffman& h);
    Status need(int bits);
    uint32_t take(int bits);
    void refill();

    Input input_;
    std::vector<uint8_t> in_;
    size_t in_pos_ = 0, in_len_ = 0;
    bool in_end_ = false;
    uint64_t bitbuf_ = 0;
    int bitcnt_ = 0;

    std::vector<uint8_t> window_;
    uint64_t pos_ = 0;      // bytes decoded so far
    uint64_t flushed_ = 0;  // bytes handed to the caller so far
    Stage stage_ = Stage::Header;
    bool final_block_ = false;
    uint32_t stored_left_ = 0;
    uint32_t copy_left_ = 0, copy_dist_ = 0;
    std::unique_ptr<Huffman> lit_, dist_;
};
