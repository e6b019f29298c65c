#include "net/hashing.h"

#include "core/file_io.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <memory>
#include <new>
#include <semaphore>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using MdContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

std::string digest_hex(const EVP_MD* md, std::string_view bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), out, &len, md, nullptr);
    return to_hex({reinterpret_cast<const char*>(out), len});
}

// Large enough that the reads cost little beside the digest, small enough to stay in a core's own
// cache between the read and the digest.
constexpr std::size_t kBlock = 256 * 1024;
// From this size on a file is read on a second thread while the first digests the block before, so
// the copy out of the page cache overlaps the digest instead of adding to it. Smaller files (the
// mods, which are hashed several at once anyway) are not worth a thread.
constexpr off_t kOverlapFrom = 8 * 1024 * 1024;

// A read that retries on signals: the byte count, 0 at the end, -1 on error.
ssize_t read_some(int fd, unsigned char* into, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, into, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

bool digest_plain(int fd, EVP_MD_CTX* ctx) {
    thread_local std::vector<unsigned char> block(kBlock);  // one per thread: the mod checks hash on several
    for (;;) {
        const ssize_t n = read_some(fd, block.data(), block.size());
        if (n < 0) return false;
        if (n == 0) return true;
        if (EVP_DigestUpdate(ctx, block.data(), static_cast<std::size_t>(n)) != 1) return false;
    }
}

bool digest_overlapped(int fd, EVP_MD_CTX* ctx) {
    // Enough blocks that a reader held off the processor for a while still leaves the digest work.
    constexpr std::size_t kSlots = 16;
    std::vector<unsigned char> blocks(kSlots * kBlock);
    std::array<ssize_t, kSlots> sizes{};
    std::counting_semaphore<kSlots> free_slots(kSlots), full_slots(0);
    std::atomic<bool> stop{false};

    std::jthread reader;
    try {
        reader = std::jthread([&] {
            for (std::size_t i = 0;; ++i) {
                free_slots.acquire();
                const std::size_t slot = i % kSlots;
                sizes[slot] = stop ? -1 : read_some(fd, blocks.data() + slot * kBlock, kBlock);
                full_slots.release();
                if (sizes[slot] <= 0) return;
            }
        });
    } catch (const std::system_error&) {
        return digest_plain(fd, ctx);
    }
    bool ok = true;
    for (std::size_t i = 0;; ++i) {
        full_slots.acquire();
        const std::size_t slot = i % kSlots;
        const ssize_t n = sizes[slot];
        if (n <= 0) {
            ok = ok && n == 0;
            break;
        }
        if (ok && EVP_DigestUpdate(ctx, blocks.data() + slot * kBlock, static_cast<std::size_t>(n)) != 1) {
            // The reader is told to stop and ends at its next block.
            ok = false;
            stop = true;
        }
        free_slots.release();
    }
    return ok;
}

}  // namespace

std::string sha1_hex(std::string_view bytes) { return digest_hex(EVP_sha1(), bytes); }
std::string sha256_hex(std::string_view bytes) { return digest_hex(EVP_sha256(), bytes); }

std::string hmac_sha256(std::string_view key, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), out, &len);
    return {reinterpret_cast<const char*>(out), len};
}

std::optional<std::string> sha256_file(const std::filesystem::path& path) {
    auto file = open_for_reading(path);
    if (!file) return std::nullopt;
    MdContext ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
    const bool large = file->size() >= static_cast<std::uint64_t>(kOverlapFrom);
    const bool read = large ? digest_overlapped(file->fd(), ctx.get()) : digest_plain(file->fd(), ctx.get());
    if (!read) return std::nullopt;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), out, &len) != 1) return std::nullopt;
    return to_hex({reinterpret_cast<const char*>(out), len});
}

struct StreamDigest::Context {
    MdContext md{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

StreamDigest::StreamDigest(Kind kind) : context_(std::make_shared<Context>()) {
    if (!context_->md) throw std::bad_alloc();
    EVP_DigestInit_ex(context_->md.get(), kind == Kind::Sha256 ? EVP_sha256() : EVP_sha1(), nullptr);
}

void StreamDigest::update(std::string_view bytes) { EVP_DigestUpdate(context_->md.get(), bytes.data(), bytes.size()); }

std::string StreamDigest::finish_hex() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(context_->md.get(), out, &len);
    return to_hex({reinterpret_cast<const char*>(out), len});
}
