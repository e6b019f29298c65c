// A file's identity as the system sees it: device, inode, size, and the modification and
// status-change times in nanoseconds. Whatever is remembered about a file's content (a digest, a
// picture's or a video's verdict) is remembered with it and holds only while every part is equal:
// a rewritten, replaced, touched or grown file has another identity.
//
// File times advance in coarse steps, so a file written again within one step can keep its times: a
// file changed less than kSettleSeconds before it was read has not settled, and what was read of it
// is not taken as lasting.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <optional>

struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{}, ctime{};

    bool operator==(const FileIdentity& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
               ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

inline FileIdentity identity_of(const struct stat& st) {
    return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// The identity of a regular file (links followed); nothing for anything else or a path that does not
// lead anywhere.
inline std::optional<FileIdentity> file_identity(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return identity_of(st);
}

// The same for an open descriptor.
inline std::optional<FileIdentity> file_identity(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return identity_of(st);
}

inline constexpr long kSettleSeconds = 2;

// The wall clock now, as file times count it.
inline timespec file_clock_now() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

// Whether the file had settled when something began to read it at `read_start`.
inline bool settled(const FileIdentity& identity, const timespec& read_start) {
    return identity.ctime.tv_sec + kSettleSeconds <= read_start.tv_sec;
}
