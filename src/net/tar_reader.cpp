#include "net/tar_reader.h"

#include "core/safe_path.h"
#include "net/output_file.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr size_t kCopyBlock = 256 * 1024;

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchiveHandle = std::unique_ptr<archive, ArchiveFree>;

std::unexpected<std::string> invalid(archive* a) {
    const char* text = archive_error_string(a);
    return fail(std::string("invalid tar archive: ") + (text ? text : "unreadable data"));
}

struct Unpacker {
    archive* a;
    std::filesystem::path dest;
    std::filesystem::path root;  // dest, canonical
    std::vector<uint8_t> buf = std::vector<uint8_t>(kCopyBlock);

    // The folder that will hold relative, created and checked; nothing when it lies outside.
    Result<std::optional<std::filesystem::path>> parent_of(const std::filesystem::path& relative) {
        auto target = dest / relative;
        std::error_code ec;
        std::filesystem::create_directories(target.parent_path(), ec);
        if (ec) return fail(ec.message());
        auto parent = std::filesystem::canonical(target.parent_path(), ec);
        if (ec || !is_inside(root, parent)) return std::optional<std::filesystem::path>();
        return std::optional(parent);
    }

    Status file(const std::filesystem::path& target, mode_t perm) {
        auto out = OutputFile::create(target, (perm & 0111) ? 0777 : 0666);
        if (!out) return fail(out.error());
        for (;;) {
            la_ssize_t got = archive_read_data(a, buf.data(), buf.size());
            if (got < 0) return invalid(a);
            if (got == 0) break;
            if (auto st = out->write(buf.data(), static_cast<size_t>(got)); !st) return st;
        }
        return out->commit();
    }

    Status hard_link(const std::filesystem::path& target, const char* link_name) {
        auto source_rel = link_name ? safe_relative(link_name) : std::nullopt;
        if (!source_rel) return {};
        std::error_code ec;
        auto source_parent = std::filesystem::canonical((dest / *source_rel).parent_path(), ec);
        if (ec || !is_inside(root, source_parent)) return {};
        int fd = ::open((source_parent / source_rel->filename()).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return fail(std::strerror(errno));
        struct Close {
            int fd;
            ~Close() { ::close(fd); }
        } closer{fd};
        struct stat st {};
        if (::fstat(fd, &st) != 0) return fail(std::strerror(errno));
        if (!S_ISREG(st.st_mode)) return {};
        auto out = OutputFile::create(target, (st.st_mode & 0111) ? 0777 : 0666);
        if (!out) return fail(out.error());
        for (;;) {
            ssize_t got = ::read(fd, buf.data(), buf.size());
            if (got < 0) {
                if (errno == EINTR) continue;
                return fail(std::strerror(errno));
            }
            if (got == 0) break;
            if (auto w = out->write(buf.data(), static_cast<size_t>(got)); !w) return w;
        }
        return out->commit();
    }

    Status symlink(const std::filesystem::path& relative, const std::filesystem::path& target, const char* to) {
        if (!to || !*to || to[0] == '/' || to[0] == '\\') return {};
        // Read from the link's own folder, the target must not climb out of the destination.
        std::string joined = relative.parent_path().string();
        if (!joined.empty()) joined += '/';
        joined += to;
        if (!safe_relative(joined)) return {};
        auto temp = temporary_sibling(target);
        if (::symlink(to, temp.c_str()) != 0) return fail(std::strerror(errno));
        if (::rename(temp.c_str(), target.c_str()) != 0) {
            int err = errno;
            ::unlink(temp.c_str());
            return fail(std::strerror(err));
        }
        return {};
    }

    Status entry(archive_entry* e) {
        const char* name = archive_entry_pathname(e);
        auto relative = name ? safe_relative(name) : std::nullopt;
        if (!relative) return {};
        mode_t type = archive_entry_filetype(e);
        const char* hard = archive_entry_hardlink(e);

        bool folder = type == AE_IFDIR && !hard;
        if (!folder && !hard && type != AE_IFREG && type != AE_IFLNK) return {};

        auto parent = parent_of(*relative);
        if (!parent) return fail(parent.error());
        if (!*parent) return {};
        auto target = **parent / relative->filename();
        if (folder) {
            std::error_code ec;
            std::filesystem::create_directory(target, ec);
            if (ec) return fail(ec.message());
            return {};
        }
        if (hard) return hard_link(target, hard);
        if (type == AE_IFLNK) return symlink(*relative, target, archive_entry_symlink(e));
        return file(target, archive_entry_perm(e));
    }
};

}  // namespace

Status extract_tar_gz(const std::filesystem::path& archive_path, const std::filesystem::path& dest) {
    ArchiveHandle a(archive_read_new());
    if (!a) return fail("out of memory");
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
    // Opened here so that a missing or unreadable file gives the system's text.
    int fd = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(std::strerror(errno));
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } closer{fd};
    if (archive_read_open_fd(a.get(), fd, 64 * 1024) != ARCHIVE_OK) return invalid(a.get());

    std::error_code ec;
    std::filesystem::create_directories(dest, ec);
    if (ec) return fail(ec.message());
    auto root = std::filesystem::canonical(dest, ec);
    if (ec) return fail(ec.message());

    Unpacker unpacker{a.get(), dest, root};
    for (;;) {
        archive_entry* e = nullptr;
        int rc = archive_read_next_header(a.get(), &e);
        if (rc == ARCHIVE_EOF) return {};
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return invalid(a.get());
        if (auto st = unpacker.entry(e); !st) return st;
    }
}
