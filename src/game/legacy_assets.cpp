#include "game/legacy_assets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <unordered_set>

#include "core/atomic_file.h"
#include "core/file_io.h"
#include "core/read_back.h"
#include "net/hashing.h"

namespace fs = std::filesystem;

bool place_legacy_asset(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    struct stat own {};
    if (::lstat(target.c_str(), &own) == 0) {
        // Already the same file (the usual hard link), or a file of the same length: kept, when the
        // game can read it (a link to an object made unreadable shares its mode).
        struct stat s {}, t {};
        if (::stat(source.c_str(), &s) == 0 && ::stat(target.c_str(), &t) == 0 &&
            ::faccessat(AT_FDCWD, target.c_str(), R_OK, AT_EACCESS) == 0) {
            if (s.st_dev == t.st_dev && s.st_ino == t.st_ino) return true;
            if (S_ISREG(s.st_mode) && S_ISREG(t.st_mode) && s.st_size == t.st_size) return true;
        }
        fs::remove(target, ec);
    } else {
        fs::create_directories(target.parent_path(), ec);
    }

    fs::create_hard_link(source, target, ec);
    if (!ec) return true;

    return copy_file_atomic(source, target).has_value();
}

namespace {

constexpr std::string_view kStampFormat = "legacy assets 1\n";
constexpr ReadBackLimit kStampLimit{"файл «legacy.stamp»", kWholeFileMaxBytes};
// Folder times move in coarse steps: a name removed within the same step as our last change would
// leave its folder's time as it was. A folder changed less than this long ago is not stamped.
constexpr long kSettleSeconds = 2;

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

template <class T>
void append_raw(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

struct Stamp {
    std::string text;
    bool settled = true;  // no folder changed within kSettleSeconds
};

// The names, the objects' state and the folders that hold the names (each once, the legacy folder
// itself first: identity and modification time, or a mark where one is missing).
Stamp stamp_of(const fs::path& legacy, const std::vector<LegacyName>& names, std::string_view objects_state) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    Stamp stamp;
    std::string text(kStampFormat);
    text.append(objects_state).push_back('\n');
    for (const auto& n : names) text.append(n.name).append(1, '\0').append(n.object).push_back('\n');

    const Fd root{::open(legacy.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    std::unordered_set<std::string_view> seen;
    auto folder = [&](std::string_view name) {
        if (!seen.insert(name).second) return;
        struct stat st {};
        const bool there = root.fd >= 0 && (name.empty() ? ::fstat(root.fd, &st)
                                                         : ::fstatat(root.fd, std::string(name).c_str(), &st, 0)) == 0;
        text.append(name).push_back('\0');
        if (!there) {
            text.push_back('-');
            return;
        }
        append_raw(text, st.st_dev);
        append_raw(text, st.st_ino);
        append_raw(text, st.st_mtim.tv_sec);
        append_raw(text, st.st_mtim.tv_nsec);
        if (st.st_mtim.tv_sec + kSettleSeconds > now.tv_sec) stamp.settled = false;
    };
    folder({});
    for (const auto& n : names)
        if (const auto slash = n.name.rfind('/'); slash != std::string::npos)
            folder(std::string_view(n.name).substr(0, slash));

    stamp.text = std::string(kStampFormat) + sha256_hex(text) + "\n";
    return stamp;
}

}  // namespace

LegacyPlacement place_legacy_assets(const fs::path& objects, const fs::path& legacy,
                                    const std::vector<LegacyName>& names, std::string_view objects_state,
                                    const fs::path& stamp_file) {
    const auto last = read_whole_file(stamp_file);
    if (last && *last == stamp_of(legacy, names, objects_state).text) return LegacyPlacement::Unchanged;

    bool complete = true;
    for (const auto& n : names) complete = place_legacy_asset(objects / n.object, legacy / n.name) && complete;
    // Taken after the placement, which itself changes the folders.
    const Stamp stamp = stamp_of(legacy, names, objects_state);
    if (!complete || !stamp.settled || !write_record(stamp_file, stamp.text, kStampLimit)) {
        // An older stamp could only match a state this launch did not finish.
        std::error_code ec;
        if (last) fs::remove(stamp_file, ec);
        return LegacyPlacement::Placed;
    }
    return LegacyPlacement::Stamped;
}
