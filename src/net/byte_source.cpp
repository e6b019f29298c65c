/*
 * Gives the zip reader one read_at interface over two kinds of source: a file descriptor the
 * source owns and closes when it is destroyed, or a span of memory the caller owns. Every read is
 * bounds-checked against size_, so a short source fails with the zip reader's end-of-archive text.
 */
#include "net/byte_source.h"

#include "core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

Result<std::shared_ptr<const ByteSource>> ByteSource::open_file(const std::filesystem::path& path) {
    auto file = open_for_reading(path);
    if (!file) return fail(std::move(file.error()));
    std::shared_ptr<ByteSource> source(new ByteSource());
    source->size_ = file->size();
    // From here on the source owns the descriptor, and the destructor closes it.
    source->fd_ = file->release();
    return source;
}

std::shared_ptr<const ByteSource> ByteSource::of_memory(std::span<const uint8_t> bytes) {
    std::shared_ptr<ByteSource> source(new ByteSource());
    source->memory_ = bytes;
    source->size_ = bytes.size();
    return source;
}

ByteSource::~ByteSource() {
    if (fd_ >= 0) ::close(fd_);
}

Status ByteSource::read_at(uint64_t offset, uint8_t* out, size_t n) const {
    // The check is written as n > size_ - offset so that offset + n cannot overflow. With offset
    // == size_, only n == 0 passes.
    if (offset > size_ || n > size_ - offset) return fail("invalid Zip archive: Unexpected end of archive");
    if (fd_ < 0) {
        // When n is 0 the copy is skipped, so an empty span (which may have no data pointer) is
        // never touched.
        if (n) std::memcpy(out, memory_.data() + offset, n);
        return {};
    }
    // pread may return fewer bytes than asked or be interrupted, so the loop keeps reading until
    // all n bytes are in.
    while (n) {
        ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(std::strerror(errno));
        }
        // The file shrank under us since it was opened.
        if (got == 0) return fail("invalid Zip archive: Unexpected end of archive");
        out += got;
        offset += static_cast<uint64_t>(got);
        n -= static_cast<size_t>(got);
    }
    return {};
}
