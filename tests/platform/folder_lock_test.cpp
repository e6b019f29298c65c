// The game-folder lock handed to the game: the folder stays taken for as long as the game runs,
// whatever becomes of the launcher that started it.
#include "platform/folder_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "platform/game_child.h"
#include "support/temp_dir.h"

namespace {

bool folder_free(const std::filesystem::path& dir) {
    auto lock = try_lock_folder(dir);
    return lock && *lock;
}

std::set<int> descriptors_of(pid_t pid) {
    std::set<int> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        out.insert(std::stoi(entry.path().filename().string()));
    return out;
}

// The "flags:" line of a descriptor's fdinfo, octal.
long descriptor_flags(pid_t pid, int fd) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
    std::string key;
    while (in >> key) {
        if (key == "flags:") {
            std::string value;
            in >> value;
            return std::stol(value, nullptr, 8);
        }
    }
    return -1;
}

}  // namespace

TEST(FolderLock, AGameHandedTheLockKeepsTheFolderUntilItEnds) {
    TempDir dir;
    auto lock = try_lock_folder(dir.path());
    ASSERT_TRUE(lock && *lock);

    // The program waits on a pipe of its own: it ends when we say so, never by itself.
    auto child = start_game_child(GameChildSpec{
        .argv = {"/bin/sh", "-c", "exec sleep 600"},
        .work_dir = dir.path(),
        .held_fd = (*lock)->fd(),
    });
    ASSERT_TRUE(child) << child.error();
    // The launcher's own hold ends, as when the launcher is killed or crashes.
    lock->reset();

    // Its only descriptors are the standard three and the lock, read-only and kept across its own exec.
    // The shell becomes sleep: its name changes before the exec has closed the shell's close-on-exec
    // descriptors, so the list is read until it settles on what the program keeps (5 s at most).
    const std::set<int> kept{0, 1, 2, kHeldFdInChild};
    std::set<int> fds;
    for (int i = 0; i < 1000; ++i) {
        std::string comm;
        std::ifstream("/proc/" + std::to_string(child->pid) + "/comm") >> comm;
        fds = descriptors_of(child->pid);
        if (comm == "sleep" && fds == kept) break;
        usleep(5000);
    }
    EXPECT_EQ(fds, kept);
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(child->pid) + "/fd/" +
                                            std::to_string(kHeldFdInChild)),
              dir.path() / std::string(kPlayLockFile));
    const long flags = descriptor_flags(child->pid, kHeldFdInChild);
    EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
    EXPECT_EQ(flags & O_CLOEXEC, 0);

    EXPECT_FALSE(folder_free(dir.path()));

    ::kill(child->pid, SIGKILL);
    ASSERT_TRUE(wait_child_ended(child->pid));
    ASSERT_TRUE(reap_child(child->pid));
    EXPECT_TRUE(folder_free(dir.path()));
}

// A launcher killed before it started the game leaves the folder free: nothing but its own
// descriptor held the lock. Nor does a program started without the descriptor keep it.
TEST(FolderLock, AHolderKilledBeforeTheGameLeavesNoLock) {
    TempDir dir;
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::close(ready[0]);
        auto lock = try_lock_folder(dir.path());
        // A child started meanwhile without the lock must not take it over.
        auto other = start_game_child(GameChildSpec{.argv = {"/bin/sh", "-c", "exec sleep 600"}});
        const pid_t started = lock && *lock && other ? other->pid : -1;
        (void)!::write(ready[1], &started, sizeof started);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    pid_t other = -1;
    ASSERT_EQ(::read(ready[0], &other, sizeof other), static_cast<ssize_t>(sizeof other));
    ::close(ready[0]);
    EXPECT_FALSE(folder_free(dir.path()));

    ::kill(holder, SIGKILL);
    ASSERT_TRUE(reap_child(holder));
    EXPECT_TRUE(folder_free(dir.path()));
    ASSERT_GT(other, 0);
    ::kill(other, SIGKILL);
}

// In a game folder, which may be one the player picked, what stands at the lock's name is not ours
// to remove: the lock is refused with a text naming the file, a link is not followed and a pipe is
// not waited on.
TEST(FolderLock, WhatStandsAtAGameFoldersLockNameIsRefusedNotFollowedOrWaitedOn) {
    TempDir dir;
    const std::filesystem::path file = dir / std::string(kPlayLockFile);
    const std::function<void()> makers[] = {
        [&] { std::filesystem::create_symlink(dir / "elsewhere", file); },
        [&] { std::filesystem::create_directories(file); },
        [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
    };
    for (const auto& make : makers) {
        std::filesystem::remove_all(file);
        make();
        auto lock = try_lock_folder(dir.path());
        ASSERT_FALSE(lock);
        EXPECT_EQ(lock.error().rfind(file.string() + ": ", 0), 0u) << lock.error();
        EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
        EXPECT_FALSE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
    }
}
