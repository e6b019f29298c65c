#include "net/tar_reader.h"

#include "core/atomic_file.h"
#include "core/file_io.h"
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
#include <string_view>
#include <vector>

namespace {

constexpr size_t kCopyBlock = 256 * 1024;

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchiveHandle = std::unique_ptr<archive, ArchiveFree>;

struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

std::unexpected<std::string> invalid(archive* a) {
    const char* text = archive_error_string(a);
    return fail(std::string("invalid tar archive: ") + (text ? text : "unreadable data"));
}

struct Unpacker {
    archive* a;
    std::filesystem::path dest;
    std::filesystem::path root;  // dest, canonical
    std::vector<uint8_t> buf = std::vector<uint8_t>(kCopyBlock);
    UnpackBatch batch;

    // The real folder that will hold relative, created from the destination down; nothing when a link
    // on the way leads outside, and then nothing is created there either.
    Result<std::optional<std::filesystem::path>> parent_of(const std::filesystem::path& relative) {
        return make_folders_inside(root, relative.parent_path());
    }

    Status file(const std::filesystem::path& target, mode_t perm) {
        if (auto st = batch.before(target); !st) return st;
        auto out = OutputFile::create(target, (perm & 0111) ? 0777 : 0666);
        if (!out) return fail(out.error());
        for (;;) {
            la_ssize_t got = archive_read_data(a, buf.data(), buf.size());
            // The file being written is named, as a failure to write it would be.
            if (got < 0) return failure_at(target, invalid(a).error());
            if (got == 0) break;
            if (auto st = out->write(buf.data(), static_cast<size_t>(got)); !st) return st;
        }
        return batch.add(std::move(*out));
    }

    // A hard link names an earlier entry, whose file it becomes a copy of. One whose entry is not
    // there is skipped like that entry was: a name that leads out, an entry skipped by the rules above
    // (a link leading out, a device), one the archive never had, or the link's own name.
    Status hard_link(const std::filesystem::path& target, const char* link_name) {
        auto source_rel = link_name ? safe_relative(link_name) : std::nullopt;
        if (!source_rel) return {};
        // The source is read from disk: what earlier entries wrote must be there.
        if (auto st = batch.commit(); !st) return st;
        std::error_code ec;
        auto source_parent = std::filesystem::canonical((dest / *source_rel).parent_path(), ec);
        if (ec || !is_inside(root, source_parent)) return {};
        const auto source = source_parent / source_rel->filename();
        if (source == target) return {};
        int fd = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ELOOP) {
            // The name is a symbolic link: the entry becomes a link with the same text, made (or
            // skipped) by the rule of every unpacked link, as seen from its own folder.
            std::error_code link_ec;
            auto to = std::filesystem::read_symlink(source, link_ec);
            if (link_ec) return failure_at(source, link_ec.message());
            return make_link(target, to.native());
        }
        if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) return {};
        if (fd < 0) return failure_at(source, std::strerror(errno));
        FdCloser closer{fd};
        struct stat st {};
        if (::fstat(fd, &st) != 0) return failure_at(source, std::strerror(errno));
        if (!S_ISREG(st.st_mode)) return {};
        auto out = OutputFile::create(target, (st.st_mode & 0111) ? 0777 : 0666);
        if (!out) return fail(out.error());
        for (;;) {
            ssize_t got = ::read(fd, buf.data(), buf.size());
            if (got < 0) {
                if (errno == EINTR) continue;
                return failure_at(source, std::strerror(errno));
            }
            if (got == 0) break;
            if (auto w = out->write(buf.data(), static_cast<size_t>(got)); !w) return w;
        }
        return batch.add(std::move(*out));
    }

    // Whether a link in the real folder `from` with the text `to` leads to a place inside the
    // destination, now and after any later entry. The text is followed on disk: ".." goes to the real
    // parent and must not leave the destination, folders are entered, links met on the way are
    // followed (and must themselves stay inside). Once the walk has passed a link, or a name not yet
    // on disk, only names that go down may follow: what those stand for can still change (a later
    // entry may replace a link or create the name), and going down from inside stays inside.
    bool leads_inside(const std::filesystem::path& from, std::string_view to, int depth = 0) {
        if (to.empty() || to[0] == '/' || depth > 40) return false;
        std::filesystem::path at = from;
        bool settled = true;  // every step so far went through real folders
        for (size_t start = 0; start <= to.size();) {
            size_t end = to.find('/', start);
            if (end == std::string_view::npos) end = to.size();
            std::string_view part = to.substr(start, end - start);
            start = end + 1;
            if (part.empty() || part == ".") continue;
            if (part == "..") {
                if (!settled || at == root) return false;
                at = at.parent_path();
                continue;
            }
            if (!settled) continue;
            auto next = at / std::string(part);
            struct stat st {};
            if (::lstat(next.c_str(), &st) != 0) {
                if (errno != ENOENT) return false;
                settled = false;
            } else if (S_ISDIR(st.st_mode)) {
                at = std::move(next);
            } else if (S_ISLNK(st.st_mode)) {
                std::error_code ec;
                auto inner = std::filesystem::read_symlink(next, ec);
                if (ec || !leads_inside(at, inner.native(), depth + 1)) return false;
                settled = false;
            } else {
                settled = false;  // a file: nothing can be below it
            }
        }
        return true;
    }

    Status symlink(const std::filesystem::path& target, const char* to) {
        // Links are checked against the disk and put in place at once: earlier entries go first.
        if (auto st = batch.commit(); !st) return st;
        if (!to) return {};
        return make_link(target, to);
    }

    // Earlier entries are in place.
    Status make_link(const std::filesystem::path& target, const std::string& to) {
        if (!leads_inside(target.parent_path(), to)) return {};
        // Made under a temporary name of the launcher's own, like every unpacked file: symlink(2)
        // never replaces what stands there, and the rename puts the link in place in one step.
        auto temp = fresh_temp_path(target);
        if (::symlink(to.c_str(), temp.c_str()) != 0) return failure_at(target, std::strerror(errno));
        if (::rename(temp.c_str(), target.c_str()) != 0) {
            int err = errno;
            ::unlink(temp.c_str());
            return failure_at(target, std::strerror(err));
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
        if (!parent) return failure_at(dest / relative->parent_path(), parent.error());
        if (!*parent) return {};
        auto target = **parent / relative->filename();
        if (folder) {
            if (auto st = batch.before(target); !st) return st;
            std::error_code ec;
            std::filesystem::create_directory(target, ec);
            if (ec) return failure_at(target, ec.message());
            return {};
        }
        if (hard) return hard_link(target, hard);
        if (type == AE_IFLNK) return symlink(target, archive_entry_symlink(e));
        return file(target, archive_entry_perm(e));
    }
};

Status extract(const std::filesystem::path& archive_path, const std::filesystem::path& dest) {
    // Opened here so that a missing or unreadable file gives the system's text; it outlives the
    // reader that uses it.
    auto opened = open_for_reading(archive_path);
    if (!opened) return fail(std::move(opened.error()));
    const int fd = opened->release();
    FdCloser closer{fd};
    ArchiveHandle a(archive_read_new());
    if (!a) return fail("out of memory");
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
    if (archive_read_open_fd(a.get(), fd, 64 * 1024) != ARCHIVE_OK) return invalid(a.get());

    std::error_code ec;
    std::filesystem::create_directories(dest, ec);
    if (ec) return failure_at(dest, ec.message());
    auto root = std::filesystem::canonical(dest, ec);
    if (ec) return failure_at(dest, ec.message());

    Unpacker unpacker{a.get(), dest, root};
    auto entries = [&]() -> Status {
        for (;;) {
            archive_entry* e = nullptr;
            int rc = archive_read_next_header(a.get(), &e);
            if (rc == ARCHIVE_EOF) return {};
            if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return invalid(a.get());
            if (auto st = unpacker.entry(e); !st) return st;
        }
    };
    // The entries complete before a failure stay in place, as they would one by one.
    Status extracted = entries();
    Status committed = unpacker.batch.commit();
    return extracted ? committed : extracted;
}

}  // namespace

Status extract_tar_gz(const std::filesystem::path& archive_path, const std::filesystem::path& dest) {
    auto done = extract(archive_path, dest);
    if (!done) return fail(archive_path.string() + ": " + done.error());
    return done;
}
