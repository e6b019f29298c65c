/*
 * Builds the decoder that turns one zip entry's compressed bytes into its contents, chosen by the
 * entry's method number. CompressedInput reads the entry's remaining bytes from its source at a
 * moving offset. The stored and Deflate64 decoders read from it directly, while the Deflate,
 * Bzip2, LZMA, Xz and Zstandard ones share LibraryDecoder, which buffers the input and calls a
 * library-specific step until the caller's buffer is full or the stream ends. Each library decoder
 * needs its init, init_xz or init_lzma to succeed before the first read, which make_entry_decoder
 * does. Failures come back as text starting with "invalid Zip archive", "unsupported Zip archive"
 * or "out of memory".
 */
#include "net/zip_decoders.h"

#include "net/deflate64.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Upper bound of the input buffer a library decoder takes; an entry with fewer compressed bytes
// gets a buffer of just that size.
constexpr size_t kInputBlock = 128 * 1024;
const std::string kTruncated = "invalid Zip archive: Truncated entry data";
// The limit is shown in MiB: shifting right by 20 divides by 1,048,576, so the 1 << 28 limit
// (checked in ZstdDecoder) reads "256".
const std::string kTooMuchMemory = "unsupported Zip archive: Entry needs more than " +
                                   std::to_string(kDecoderMemoryLimit >> 20) + " MiB of memory to decompress";

// For example corrupt("Bzip2") gives "invalid Zip archive: Corrupt Bzip2 data".
std::string corrupt(const char* what) { return std::string("invalid Zip archive: Corrupt ") + what + " data"; }

// One decoding step of a library: how much input it took, how much output it gave, whether the
// compressed stream is complete.
struct Step {
    size_t consumed = 0;
    size_t produced = 0;
    // Set only when the library reports the end of the compressed stream; LibraryDecoder reads
    // nothing more after it.
    bool done = false;
};

// Drives a library decoder over the entry's compressed bytes. Each subclass only knows its library.
class LibraryDecoder : public EntryDecoder {
public:
    explicit LibraryDecoder(CompressedInput input) : input_(std::move(input)) {}

    // Fills out with up to n bytes and returns fewer only once the stream has ended; after that
    // every call returns 0. Input is refilled only when the buffer is used up and the input has
    // not yet ended.
    Result<size_t> read(uint8_t* out, size_t n) override {
        size_t produced = 0;
        // Counts steps in a row that took no input and gave no output; two are allowed, since a
        // library may need another call with the same buffers, and the third fails as truncated.
        int stalls = 0;
        while (produced < n && !done_) {
            // end_ becomes true when the input returns 0 bytes; from then on step is called with
            // an empty input and input_end set.
            if (pos_ == len_ && !end_) {
                // Taken at the first read, by the thread that decodes, and no larger than the entry's
                // compressed bytes: most entries of an archive are small.
                if (!buf_) {
                    // Example: an entry with 5,000 compressed bytes gets a 5,000-byte buffer and
                    // one with 1 MiB gets 128 KiB; an entry with 0 bytes left still gets 1 byte,
                    // so the buffer exists.
                    buf_size_ = static_cast<size_t>(std::clamp<uint64_t>(input_.left, 1, kInputBlock));
                    buf_ = std::make_unique_for_overwrite<uint8_t[]>(buf_size_);
                }
                auto got = input_.read(buf_.get(), buf_size_);
                if (!got) return fail(got.error());
                pos_ = 0;
                len_ = *got;
                end_ = *got == 0;
            }
            auto step = this->step(buf_.get() + pos_, len_ - pos_, out + produced, n - produced, end_);
            if (!step) return fail(step.error());
            pos_ += step->consumed;
            produced += step->produced;
            done_ = step->done;
            // Any progress, or the end of the stream, resets the stall count.
            if (done_ || step->consumed || step->produced) {
                stalls = 0;
                continue;
            }
            // The input is exhausted and the library still wants more: the entry's data ends
            // before its compressed stream does.
            if (end_ && pos_ == len_) return fail(kTruncated);
            if (++stalls > 2) return fail(kTruncated);
        }
        return produced;
    }

protected:
    // Runs the library once on in and out and reports the bytes taken and given; input_end tells
    // that no more input follows, which only the LZMA and Zstandard steps use.
    virtual Result<Step> step(const uint8_t* in, size_t in_len, uint8_t* out, size_t out_len, bool input_end) = 0;

private:
    CompressedInput input_;
    // Allocated on the first read that needs input; pos_ and len_ mark the part of it not yet
    // given to the library.
    std::unique_ptr<uint8_t[]> buf_;
    size_t buf_size_ = 0;
    size_t pos_ = 0, len_ = 0;
    // end_: the compressed input has returned 0 bytes; done_: the library reported the end of the
    // stream.
    bool end_ = false, done_ = false;
};

// Stored data is the content itself: reads pass straight to the input, which stops at the entry's
// compressed size.
class StoredDecoder : public EntryDecoder {
public:
    explicit StoredDecoder(CompressedInput input) : input_(std::move(input)) {}
    Result<size_t> read(uint8_t* out, size_t n) override { return input_.read(out, n); }

private:
    CompressedInput input_;
};

// Frees zlib's state and then the z_stream; a stream is only handed to it after inflateInit2
// succeeded.
struct ZStreamEnd {
    void operator()(z_stream* s) const {
        inflateEnd(s);
        delete s;
    }
};

class DeflateDecoder : public LibraryDecoder {
public:
    using LibraryDecoder::LibraryDecoder;

    Status init() {
        auto s = std::make_unique<z_stream>();
        // A negative window size selects raw Deflate with no zlib header or checksum, as zip
        // stores it, with the largest 32 KiB window.
        if (inflateInit2(s.get(), -MAX_WBITS) != Z_OK) return fail("out of memory");
        stream_.reset(s.release());
        return {};
    }

protected:
    Result<Step> step(const uint8_t* in, size_t in_len, uint8_t* out, size_t out_len, bool) override {
        // zlib counts in uInt; an oversized request is simply served in parts.
        stream_->next_in = const_cast<Bytef*>(in);
        stream_->avail_in = static_cast<uInt>(std::min<size_t>(in_len, UINT32_MAX));
        stream_->next_out = out;
        stream_->avail_out = static_cast<uInt>(std::min<size_t>(out_len, UINT32_MAX));
        int rc = inflate(stream_.get(), Z_NO_FLUSH);
        Step step{static_cast<size_t>(stream_->next_in - in), static_cast<size_t>(stream_->next_out - out),
                  rc == Z_STREAM_END};
        // Z_BUF_ERROR only means no progress was possible with these buffers; LibraryDecoder's
        // stall count decides whether the data is truncated.
        if (rc == Z_OK || rc == Z_STREAM_END || rc == Z_BUF_ERROR) return step;
        return fail(corrupt("Deflate"));
    }

private:
    std::unique_ptr<z_stream, ZStreamEnd> stream_;
};

struct BzStreamEnd {
    void operator()(bz_stream* s) const {
        BZ2_bzDecompressEnd(s);
        delete s;
    }
};

class Bzip2Decoder : public LibraryDecoder {
public:
    using LibraryDecoder::LibraryDecoder;

    Status init() {
        auto s = std::make_unique<bz_stream>();
        // The zeros ask for no verbosity and the normal rather than the small-memory algorithm.
        if (BZ2_bzDecompressInit(s.get(), 0, 0) != BZ_OK) return fail("out of memory");
        stream_.reset(s.release());
        return {};
    }

protected:
    Result<Step> step(const uint8_t* in, size_t in_len, uint8_t* out, size_t out_len, bool) override {
        stream_->next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(in));
        // bzip2 counts in unsigned int; a larger request is served in parts, as with zlib.
        stream_->avail_in = static_cast<unsigned>(std::min<size_t>(in_len, UINT32_MAX));
        stream_->next_out = reinterpret_cast<char*>(out);
        stream_->avail_out = static_cast<unsigned>(std::min<size_t>(out_len, UINT32_MAX));
        int rc = BZ2_bzDecompress(stream_.get());
        Step step{static_cast<size_t>(reinterpret_cast<const uint8_t*>(stream_->next_in) - in),
                  static_cast<size_t>(reinterpret_cast<uint8_t*>(stream_->next_out) - out), rc == BZ_STREAM_END};
        // Any other code, such as a data or magic error, is reported as corrupt Bzip2 data.
        if (rc == BZ_OK || rc == BZ_STREAM_END) return step;
        return fail(corrupt("Bzip2"));
    }

private:
    std::unique_ptr<bz_stream, BzStreamEnd> stream_;
};

struct LzmaStreamEnd {
    void operator()(lzma_stream* s) const {
        lzma_end(s);
        delete s;
    }
};

// Serves both LZMA (method 14, through the .lzma "alone" decoder) and Xz (method 95).
class LzmaDecoder : public LibraryDecoder {
public:
    // name_ names the method in corrupt-data messages: "LZMA" or "Xz".
    LzmaDecoder(CompressedInput input, const char* name) : LibraryDecoder(std::move(input)), name_(name) {}

    // The Xz stream decoder with no flags, which refuses streams needing more than
    // kDecoderMemoryLimit.
    Status init_xz() {
        if (auto st = make(); !st) return st;
        if (lzma_stream_decoder(stream_.get(), kDecoderMemoryLimit, 0) != LZMA_OK) return fail("out of memory");
        return {};
    }

    // The zip form of LZMA carries the 5 property bytes; the alone decoder wants them followed by
    // the uncompressed size, or all ones when the stream ends with its own end marker.
    Status init_lzma(const uint8_t props[5], uint64_t size, bool end_marker) {
        if (auto st = make(); !st) return st;
        if (lzma_alone_decoder(stream_.get(), kDecoderMemoryLimit) != LZMA_OK) return fail("out of memory");
        uint8_t header[13];
        std::memcpy(header, props, 5);
        uint64_t declared = end_marker ? UINT64_MAX : size;
        // Little-endian size: 1000 (0x3E8) gives E8 03 00 00 00 00 00 00 after the properties;
        // with an end marker all eight bytes are FF.
        for (int i = 0; i < 8; ++i) header[5 + i] = static_cast<uint8_t>(declared >> (8 * i));
        stream_->next_in = header;
        stream_->avail_in = sizeof header;
        // The decoder reads nothing without room for output, though the header alone produces none.
        uint8_t none[1];
        stream_->next_out = none;
        stream_->avail_out = sizeof none;
        lzma_ret rc = lzma_code(stream_.get(), LZMA_RUN);
        // The dictionary size in the properties decides what the decoder allocates.
        if (rc == LZMA_MEMLIMIT_ERROR) return fail(kTooMuchMemory);
        // The 13 header bytes must all be taken and give no output; anything else counts as
        // corrupt properties.
        if (rc != LZMA_OK || stream_->avail_in != 0 || stream_->avail_out != sizeof none) return fail(corrupt(name_));
        return {};
    }

protected:
    // Once the input has ended, LZMA_FINISH tells liblzma no more bytes will come.
    Result<Step> step(const uint8_t* in, size_t in_len, uint8_t* out, size_t out_len, bool input_end) override {
        stream_->next_in = in;
        stream_->avail_in = in_len;
        stream_->next_out = out;
        stream_->avail_out = out_len;
        lzma_ret rc = lzma_code(stream_.get(), input_end ? LZMA_FINISH : LZMA_RUN);
        Step step{static_cast<size_t>(stream_->next_in - in), static_cast<size_t>(stream_->next_out - out),
                  rc == LZMA_STREAM_END};
        // LZMA_BUF_ERROR means no progress was possible; LibraryDecoder's stall check decides
        // whether the entry is truncated.
        if (rc == LZMA_OK || rc == LZMA_STREAM_END || rc == LZMA_BUF_ERROR) return step;
        if (rc == LZMA_MEMLIMIT_ERROR) return fail(kTooMuchMemory);  // an Xz block header asked for it
        if (rc == LZMA_MEM_ERROR) return fail("out of memory");
        return fail(corrupt(name_));
    }

private:
    Status make() {
        // LZMA_STREAM_INIT gives the zeroed state the init functions expect; a stream made before
        // is ended by the deleter.
        stream_.reset(new lzma_stream(LZMA_STREAM_INIT));
        return {};
    }

    const char* name_;
    std::unique_ptr<lzma_stream, LzmaStreamEnd> stream_;
};

struct ZstdFree {
    void operator()(ZSTD_DCtx* c) const { ZSTD_freeDCtx(c); }
};

class ZstdDecoder : public LibraryDecoder {
public:
    using LibraryDecoder::LibraryDecoder;

    Status init() {
        ctx_.reset(ZSTD_createDCtx());
        if (!ctx_) return fail("out of memory");
        // A frame's window is what the decoder allocates; frames that ask for more are refused.
        constexpr int kWindowLogMax = 28;
        // 1 << 28 is 268,435,456 bytes, so a Zstandard window is held to the same limit the LZMA
        // and Xz decoders get.
        static_assert(uint64_t{1} << kWindowLogMax == kDecoderMemoryLimit);
        if (ZSTD_isError(ZSTD_DCtx_setParameter(ctx_.get(), ZSTD_d_windowLogMax, kWindowLogMax)))
            return fail("out of memory");
        return {};
    }

protected:
    Result<Step> step(const uint8_t* in, size_t in_len, uint8_t* out, size_t out_len, bool input_end) override {
        // A zstd stream may hold several frames; it is complete when a frame has ended and no input is left.
        if (in_len == 0 && input_end && frame_done_) return Step{0, 0, true};
        ZSTD_inBuffer input{in, in_len, 0};
        ZSTD_outBuffer output{out, out_len, 0};
        size_t rc = ZSTD_decompressStream(ctx_.get(), &output, &input);
        if (ZSTD_getErrorCode(rc) == ZSTD_error_frameParameter_windowTooLarge) return fail(kTooMuchMemory);
        if (ZSTD_isError(rc)) return fail(corrupt("Zstandard") + ": " + ZSTD_getErrorName(rc));
        // ZSTD_decompressStream returns 0 exactly when a frame is fully decoded and flushed; any
        // other value means a frame is still open.
        frame_done_ = rc == 0;
        // Done only if a frame just ended, the input has ended and this call took everything it
        // was given; otherwise a later call with empty input reports the end through the check
        // above.
        return Step{input.pos, output.pos, frame_done_ && input_end && input.pos == in_len};
    }

private:
    std::unique_ptr<ZSTD_DCtx, ZstdFree> ctx_;
    bool frame_done_ = false;
};

// Deflate64Decoder pulls its input through a callback that holds a shared pointer to the same
// CompressedInput; input_ is declared before decoder_, so it is set when the callback captures it.
class Deflate64Adapter : public EntryDecoder {
public:
    explicit Deflate64Adapter(CompressedInput input)
        : input_(std::make_shared<CompressedInput>(std::move(input))),
          decoder_([in = input_](uint8_t* buf, size_t cap) { return in->read(buf, cap); }) {}

    Result<size_t> read(uint8_t* out, size_t n) override { return decoder_.read(out, n); }

private:
    std::shared_ptr<CompressedInput> input_;
    Deflate64Decoder decoder_;
};

}  // namespace

// Reads at most cap bytes and never past the entry's left bytes, returning 0 without touching the
// source once the entry is used up. Example: offset 100, left 10, cap 4 reads bytes 100 to 103,
// leaving offset 104 and left 6.
Result<size_t> CompressedInput::read(uint8_t* out, size_t cap) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(cap, left));
    if (n == 0) return 0;
    if (auto st = source->read_at(offset, out, n); !st) return fail(st.error());
    offset += n;
    left -= n;
    return n;
}

// Lists the same methods that make_entry_decoder builds; any other number is unsupported.
bool zip_method_supported(uint16_t method) {
    switch (method) {
        case kMethodStored:
        case kMethodDeflate:
        case kMethodDeflate64:
        case kMethodBzip2:
        case kMethodLzma:
        case kMethodZstd:
        case kMethodXz:
            return true;
        default:
            return false;
    }
}

// size is the uncompressed size: compared with the compressed size for stored entries and written
// into the LZMA header. flags are the general-purpose bits.
Result<std::unique_ptr<EntryDecoder>> make_entry_decoder(uint16_t method, uint16_t flags, uint64_t size,
                                                         CompressedInput input) {
    switch (method) {
        case kMethodStored:
            // Stored data is not compressed, so both sizes must agree.
            if (input.left != size) return fail("invalid Zip archive: Stored entry sizes differ");
            return std::make_unique<StoredDecoder>(std::move(input));
        case kMethodDeflate: {
            auto d = std::make_unique<DeflateDecoder>(std::move(input));
            if (auto st = d->init(); !st) return fail(st.error());
            return d;
        }
        case kMethodDeflate64:
            return std::make_unique<Deflate64Adapter>(std::move(input));
        case kMethodBzip2: {
            auto d = std::make_unique<Bzip2Decoder>(std::move(input));
            if (auto st = d->init(); !st) return fail(st.error());
            return d;
        }
        case kMethodLzma: {
            // 2 bytes of encoder version, 2 of property size (always 5), then the properties.
            uint8_t header[9];
            // The 9 bytes are taken from input, so the decoder starts at the compressed stream
            // itself.
            auto got = input.read(header, sizeof header);
            if (!got) return fail(got.error());
            // Bytes 2 and 3 are the property size in little-endian order, so 5 reads as 05 00.
            if (*got != sizeof header || header[2] != 5 || header[3] != 0) return fail(corrupt("LZMA"));
            auto d = std::make_unique<LzmaDecoder>(std::move(input), "LZMA");
            // General-purpose bit 1: the stream ends with an end marker rather than at a known size.
            if (auto st = d->init_lzma(header + 4, size, (flags & 0x2) != 0); !st) return fail(st.error());
            return d;
        }
        case kMethodZstd: {
            auto d = std::make_unique<ZstdDecoder>(std::move(input));
            if (auto st = d->init(); !st) return fail(st.error());
            return d;
        }
        case kMethodXz: {
            auto d = std::make_unique<LzmaDecoder>(std::move(input), "Xz");
            if (auto st = d->init_xz(); !st) return fail(st.error());
            return d;
        }
        default:
            return fail("unsupported Zip archive: Compression method not supported");
    }
}
