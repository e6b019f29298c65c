#include "game/java_runtime.h"

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <system_error>

#include "core/constants.h"
#include "core/file_io.h"
#include "game/version_paths.h"
#include "net/download_pool.h"
#include "net/fetch.h"
#include "net/file_checks.h"
#include "net/hashing.h"
#include "net/progress.h"
#include "net/tar_reader.h"
#include "net/zip_extract.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

bool is_sha256_hex(const std::string& text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool text_is(const Json* value, std::string_view expected) {
    return value && value->is_string() && value->get<std::string>() == expected;
}

// What Adoptium publishes about the JRE package for this os and architecture.
struct PublishedPackage {
    std::string sha256;
    std::optional<std::uint64_t> size;  // when given as a whole number
};

Result<PublishedPackage> published_package(const PlatformProfile& profile) {
    auto release = fetch_json(java_release_url(profile), kSmallDocumentBytes);
    if (!release) return fail(std::move(release.error()));
    if (!release->is_array()) return fail(kJavaChecksumMissing);
    for (const Json& entry : *release) {
        const Json* binary = member(entry, "binary");
        if (!binary || !text_is(member(*binary, "os"), profile.adoptium_os) ||
            !text_is(member(*binary, "architecture"), profile.adoptium_arch) ||
            !text_is(member(*binary, "image_type"), "jre"))
            continue;
        const Json* package = member(*binary, "package");
        const Json* checksum = package ? member(*package, "checksum") : nullptr;
        if (!checksum || !checksum->is_string()) break;
        std::string hex = lower(checksum->get<std::string>());
        if (!is_sha256_hex(hex)) break;
        std::optional<std::uint64_t> size;
        if (const Json* length = member(*package, "size"); length && length->is_number_unsigned())
            size = length->get<std::uint64_t>();
        return PublishedPackage{std::move(hex), size};
    }
    return fail(kJavaChecksumMissing);
}

// Zip archives start with "PK"; anything else is taken as tar.gz and fails there if it is not.
Status unpack(const fs::path& archive, const fs::path& dest) {
    char magic[2] = {0, 0};
    ssize_t got = 0;
    if (auto in = open_for_reading(archive)) {
        do got = ::read(in->fd(), magic, sizeof magic);
        while (got < 0 && errno == EINTR);
    }
    if (got == 2 && magic[0] == 'P' && magic[1] == 'K') return extract_zip(archive, dest);
    return extract_tar_gz(archive, dest);
}

// The bytes of a header record at `offset`; false when the file ends before them or the read fails.
template <class Record>
bool read_record_at(int fd, Record& out, std::uint64_t offset) {
    return read_exactly_at(fd, offset, std::span(reinterpret_cast<char*>(&out), sizeof out));
}

// Whether an ELF file holds everything its headers say is in it: the program headers, and the bytes
// of each segment the system maps or reads (its code and data, its interpreter's name). A program cut
// short keeps its signature, yet the system refuses it, or starts it only to see it crash.
template <class Header, class ProgramHeader>
bool elf_is_whole(int fd, std::uint64_t size) {
    Header header{};
    if (!read_record_at(fd, header, 0)) return false;
    if (header.e_phnum == 0) return true;
    if (header.e_phentsize != sizeof(ProgramHeader)) return false;
    const std::uint64_t table_end =
        std::uint64_t{header.e_phoff} + std::uint64_t{header.e_phnum} * sizeof(ProgramHeader);
    if (table_end > size) return false;
    for (std::uint64_t i = 0; i < header.e_phnum; ++i) {
        ProgramHeader segment{};
        if (!read_record_at(fd, segment, header.e_phoff + i * sizeof(ProgramHeader))) return false;
        if (segment.p_type != PT_LOAD && segment.p_type != PT_INTERP) continue;
        if (segment.p_offset > size || segment.p_filesz > size - segment.p_offset) return false;
    }
    return true;
}

// What keeps the runtime's program from running, or nothing when it looks runnable: a regular file
// with content, executable (on a system with permission bits), starting as a program of the profile's
// system does ("\x7fELF" or "#!" on Linux, "MZ" on Windows), and an ELF program whole. A missing
// program is reported as such. What only the system can tell (a missing interpreter, say) shows when
// the program is started: see start_with_runtime.
std::optional<std::string> program_fault(const fs::path& java, const PlatformProfile& profile) {
    const bool windows = profile.name == "windows";
    auto in = open_for_reading(java);
    if (!in) return in.error() == kNotRegularFile ? std::string("not a file") : in.error();
    struct stat st {};
    if (::fstat(in->fd(), &st) != 0) return std::string(std::strerror(errno));
    char head[EI_NIDENT] = {};
    ssize_t got = -1;
    do got = ::pread(in->fd(), head, sizeof head, 0);
    while (got < 0 && errno == EINTR);
    if (got < 0) return std::string(std::strerror(errno));
    if (got == 0) return "empty file";
    if (!windows && (st.st_mode & 0111) == 0) return std::string(std::strerror(EACCES));
    const std::string_view start(head, static_cast<std::size_t>(got));
    if (windows) {
        if (!start.starts_with("MZ")) return std::string(std::strerror(ENOEXEC));
        return std::nullopt;
    }
    if (start.starts_with("#!")) return std::nullopt;
    if (!start.starts_with(ELFMAG)) return std::string(std::strerror(ENOEXEC));
    if (got < EI_NIDENT) return "cut short";
    const auto size = static_cast<std::uint64_t>(st.st_size);
    bool whole = false;
    if (head[EI_CLASS] == ELFCLASS64)
        whole = elf_is_whole<Elf64_Ehdr, Elf64_Phdr>(in->fd(), size);
    else if (head[EI_CLASS] == ELFCLASS32)
        whole = elf_is_whole<Elf32_Ehdr, Elf32_Phdr>(in->fd(), size);
    else
        return std::string(std::strerror(ENOEXEC));
    if (!whole) return "cut short";
    return std::nullopt;
}

bool entry_exists(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// The runtime's root: the one folder the archive holds, or the unpacked folder itself.
Result<fs::path> runtime_root(const fs::path& unpacked) {
    std::error_code ec;
    fs::directory_iterator it(unpacked, ec);
    if (ec) return fail(ec.message());
    std::vector<fs::directory_entry> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;  // an entry that cannot be read is skipped
        entries.push_back(*it);
    }
    if (entries.size() == 1) {
        std::error_code type_ec;
        if (entries[0].symlink_status(type_ec).type() == fs::file_type::directory) return entries[0].path();
    }
    return unpacked;
}

}  // namespace

std::string java_archive_url(const PlatformProfile& profile) {
    return "https://" + std::string(velmoran::kAdoptiumApiHost) + "/v3/binary/latest/21/ga/" +
           std::string(profile.adoptium_os) + "/" + std::string(profile.adoptium_arch) +
           "/jre/hotspot/normal/eclipse";
}

std::string java_release_url(const PlatformProfile& profile) {
    return "https://" + std::string(velmoran::kAdoptiumApiHost) + "/v3/assets/latest/21/hotspot?os=" +
           std::string(profile.adoptium_os) + "&architecture=" + std::string(profile.adoptium_arch) +
           "&image_type=jre&vendor=eclipse";
}

namespace {

// Fetches, checks and unpacks the runtime archive and swaps it in for "jre21" whole. Every failure
// names the file or folder it met.
Status install_runtime(const AppHandle& app, const fs::path& game_dir) {
    const PlatformProfile& profile = app->profile;
    std::error_code ec;
    emit_progress(*app, "java", 0, 1, 0);
    const fs::path runtime = game_dir / "runtime";
    const fs::path target = runtime / "jre21";
    const fs::path archive = runtime / profile.runtime_archive_name;
    const fs::path unpacked = runtime / "jre21-extract";
    // The runtime is a folder: anything else standing at its name (a file, a link to nothing) is
    // damage, removed before the folder is made; a link to a folder goes too, what it led to stays.
    if (auto kind = fs::symlink_status(target, ec).type();
        kind != fs::file_type::not_found && kind != fs::file_type::directory)
        if (auto removed = discard_damaged(target, std::generic_category().message(ENOTDIR)); !removed)
            return fail(std::move(removed.error()));
    fs::create_directories(target, ec);
    if (ec) return fail(target.string() + ": " + ec.message());

    // Downloaded code that we are about to run: it must be the release Adoptium published. Its size
    // and digest go with the download, so other bytes are refused as they arrive, not afterwards.
    auto published = published_package(profile);
    if (!published) return fail(std::move(published.error()));
    const std::string& expected = published->sha256;

    const DownloadTask task{java_archive_url(profile), archive, expected, published->size, kJavaArchiveBytes};
    // An archive already in place counts as complete by its size alone: its digest is checked after the
    // pool. One of the right size with other bytes is damage, deleted and fetched once more, in this
    // Play; a fetched archive has had its digest checked as it arrived.
    for (bool in_place = file_is_complete(archive, task.size);;) {
        if (auto got = download_all(app, "java", {task}, 1); !got) {
            // The pool names the address and both digests; the player is told what it means.
            if (got.error().find("checksum mismatch: expected " + expected) != std::string::npos)
                return fail(kJavaChecksumMismatch);
            return fail(std::move(got.error()));
        }
        auto actual = sha256_file(archive);
        if (actual && *actual == expected) break;
        fs::remove(archive, ec);
        if (!in_place) return fail(kJavaChecksumMismatch);
        in_place = false;
    }
    emit_progress(*app, "java", 1, 1, 0);

    // A folder left by an interrupted run would add a second top entry.
    fs::remove_all(unpacked, ec);
    if (auto unpacked_ok = unpack(archive, unpacked); !unpacked_ok) {
        // Neither may stay: the archive would count as complete and fail every later launch.
        fs::remove(archive, ec);
        fs::remove_all(unpacked, ec);
        return fail(std::move(unpacked_ok.error()));
    }

    auto root = runtime_root(unpacked);
    if (!root) return fail(unpacked.string() + ": " + root.error());
    fs::remove_all(target, ec);
    fs::rename(*root, target, ec);
    if (ec) return fail(target.string() + ": " + ec.message());
    fs::remove_all(unpacked, ec);
    fs::remove(archive, ec);
    return {};
}

}  // namespace

// A program that exists but cannot run (empty, cut, its permission lost) would send every Play through
// every stage to fail at the start of the game: the runtime is installed again, once; what still
// cannot run is named. A runtime without that program at all is left to the launch, as an archive
// laid out otherwise gives it.
Result<fs::path> ensure_java(const AppHandle& app, const fs::path& game_dir) {
    const fs::path java = runtime_java_path(game_dir, app->profile);
    if (entry_exists(java) && !program_fault(java, app->profile)) return java;
    if (auto installed = install_runtime(app, game_dir); !installed) return fail(std::move(installed.error()));
    if (!entry_exists(java)) return java;
    if (auto fault = program_fault(java, app->profile)) return fail(java.string() + ": " + *fault);
    return java;
}

Status start_with_runtime(const AppHandle& app, const fs::path& game_dir, const fs::path& java,
                          const std::function<Status()>& start) {
    Status started = start();
    // A program that is not there at all came so from the install ensure_java made: another one would
    // lay it out the same way.
    if (started || !refused_program(started.error(), java) ||
        java != runtime_java_path(game_dir, app->profile) || !entry_exists(java))
        return started;
    if (auto installed = install_runtime(app, game_dir); !installed) return installed;
    return start();
}
