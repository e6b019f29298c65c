// One launcher per data folder: a further start rings the holder and ends; a holder that no longer
// answers is waited for until it lets the folder go.
#include "platform/launcher_claim.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/unprivileged.h"

using namespace std::chrono_literals;

namespace {

// A further start on `dir` on a thread of its own, while this one plays the holder's main loop.
std::future<ClaimOutcome> start_another(const std::filesystem::path& dir, std::chrono::milliseconds wait) {
    return std::async(std::launch::async, [dir, wait] { return claim_launcher_folder(dir, wait); });
}

// The holder's side: answers rings until the other start has its outcome.
ClaimOutcome answer_until_done(LauncherClaim& holder, std::future<ClaimOutcome>& other, int* rings) {
    while (other.wait_for(5ms) != std::future_status::ready)
        while (holder.take_show_request()) ++*rings;
    return other.get();
}

}  // namespace

TEST(LauncherClaim, AFurtherStartRingsTheHolderAndDoesNotTakeTheFolder) {
    TempDir home;
    // The second folder is deeper than a socket address can name directly.
    const std::filesystem::path deep = home / (std::string(60, 'd') + "/" + std::string(60, 'e') + "/data");
    for (const auto& dir : {home / "data", deep}) {
        SCOPED_TRACE(dir.string());
        ClaimOutcome first = claim_launcher_folder(dir);
        ASSERT_TRUE(first.claim) << first.problem;
        ASSERT_GE(first.claim->listener(), 0);

        auto second = start_another(dir, 60s);
        int rings = 0;
        ClaimOutcome answered = answer_until_done(*first.claim, second, &rings);
        EXPECT_TRUE(answered.other_runs());
        EXPECT_TRUE(answered.other_shown);
        EXPECT_GE(rings, 1);
    }
}

// The old launcher's window has closed and it finishes its last work (as when an update starts the
// new one, or the player starts it again at once): the new start waits and then takes the folder.
TEST(LauncherClaim, AHolderThatStoppedAnsweringIsWaitedFor) {
    TempDir home;
    std::optional<ClaimOutcome> first = claim_launcher_folder(home / "data");
    ASSERT_TRUE(first->claim);
    first->claim->stop_answering();
    EXPECT_FALSE(std::filesystem::exists(home / "data" / std::string(kLauncherSocketFile)));

    // The new start meets the held folder first: it opens the lock file, finds it locked and closes it
    // again (seen through inotify); only then does the old process end.
    const UniqueFd watch(::inotify_init1(IN_CLOEXEC));
    ASSERT_GE(watch.get(), 0);
    ASSERT_GE(::inotify_add_watch(watch.get(), (home / "data" / std::string(kLauncherLockFile)).c_str(), IN_CLOSE), 0);
    auto second = start_another(home / "data", 60s);
    alignas(inotify_event) char event[sizeof(inotify_event) + NAME_MAX + 1];
    ASSERT_GT(::read(watch.get(), event, sizeof event), 0);
    first.reset();
    ClaimOutcome taken = second.get();
    ASSERT_TRUE(taken.claim) << taken.problem;
    EXPECT_GE(taken.claim->listener(), 0);
}

// A holder that keeps the folder and never answers: after the wait the start ends, told that another
// launcher runs but that it did not show its window (the player is told instead).
TEST(LauncherClaim, AHolderThatNeverAnswersEndsTheStartAfterTheWait) {
    TempDir home;
    std::optional<ClaimOutcome> first = claim_launcher_folder(home / "data");
    ASSERT_TRUE(first->claim);
    first->claim->stop_answering();
    ClaimOutcome second = claim_launcher_folder(home / "data", 200ms);
    EXPECT_TRUE(second.other_runs());
    EXPECT_FALSE(second.other_shown);

    // A socket file left by a killed holder is replaced by the next one's.
    first.reset();
    write_file(home / "data" / std::string(kLauncherSocketFile), "left");
    ClaimOutcome third = claim_launcher_folder(home / "data");
    ASSERT_TRUE(third.claim);
    EXPECT_GE(third.claim->listener(), 0);
}

// Whatever stands at the lock's or the socket's name is replaced: the start takes the folder and
// listens, and a further start rings it. What a link named is left as it was.
TEST(LauncherClaim, WhateverStandsAtItsNamesIsReplaced) {
    namespace fs = std::filesystem;
    const std::string lock(kLauncherLockFile), sock(kLauncherSocketFile);
    struct Case {
        const char* what;
        std::string name;
        std::function<void(const fs::path& at, const fs::path& elsewhere)> make;
    };
    const auto fifo = [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); };
    const auto folder = [](const fs::path& at, const fs::path&) { write_file(at / "inner" / "file", "x"); };
    const auto link_to_file = [](const fs::path& at, const fs::path& elsewhere) {
        write_file(elsewhere / "file", "kept");
        fs::create_symlink(elsewhere / "file", at);
    };
    const auto link_to_folder = [](const fs::path& at, const fs::path& elsewhere) {
        write_file(elsewhere / "file", "kept");
        fs::create_symlink(elsewhere, at);
    };
    const auto dangling_link = [](const fs::path& at, const fs::path& elsewhere) {
        fs::create_symlink(elsewhere / "missing", at);
    };
    const Case cases[] = {
        {"a link to a file at the lock's name", lock, link_to_file},
        {"a link to a folder at the lock's name", lock, link_to_folder},
        {"a link to nothing at the lock's name", lock, dangling_link},
        {"a folder at the lock's name", lock, folder},
        {"a pipe at the lock's name", lock, fifo},
        {"a folder at the socket's name", sock, folder},
        {"a pipe at the socket's name", sock, fifo},
        {"a link to a folder at the socket's name", sock, link_to_folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir home;
        const fs::path data = home / "data", elsewhere = home / "elsewhere";
        fs::create_directories(data);
        fs::create_directories(elsewhere);
        c.make(data / c.name, elsewhere);

        ClaimOutcome first = claim_launcher_folder(data);
        ASSERT_TRUE(first.claim) << first.problem;
        EXPECT_GE(first.claim->listener(), 0);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(data / lock)));
        EXPECT_TRUE(fs::is_socket(fs::symlink_status(data / sock)));
        if (fs::exists(elsewhere / "file")) {
            EXPECT_EQ(read_file(elsewhere / "file"), "kept");
        }

        auto second = start_another(data, 60s);
        int rings = 0;
        ClaimOutcome answered = answer_until_done(*first.claim, second, &rings);
        EXPECT_TRUE(answered.other_runs()) << answered.problem;
        EXPECT_TRUE(answered.other_shown);
        EXPECT_GE(rings, 1);
    }
}

// Starts that meet a folder at the lock's name at the same moment: one of them takes the lock, the
// others find it taken; none removes the lock file another has just made and locked.
TEST(LauncherClaim, StartsRepairingTheLockAtOnceTakeItOnce) {
    TempDir home;
    const std::filesystem::path data = home / "data";
    for (int round = 0; round < 50; ++round) {
        std::filesystem::remove_all(data);
        for (int i = 0; i < 20; ++i) write_file(data / std::string(kLauncherLockFile) / std::to_string(i), "x");
        std::atomic<int> waiting{4};
        std::vector<std::future<Result<std::optional<FolderLock>>>> starts;
        for (int i = 0; i < 4; ++i)
            starts.push_back(std::async(std::launch::async, [&] {
                for (--waiting; waiting > 0;) std::this_thread::yield();
                return try_lock_folder(data, kLauncherLockFile, LockNameTaken::Replace);
            }));
        std::vector<Result<std::optional<FolderLock>>> outcomes;  // all held until counted
        for (auto& start : starts) outcomes.push_back(start.get());
        int taken = 0;
        for (const auto& outcome : outcomes) {
            ASSERT_TRUE(outcome) << outcome.error();
            taken += *outcome ? 1 : 0;
        }
        ASSERT_EQ(taken, 1) << "round " << round;
    }
}

// Where the name cannot be cleared, or the lock file not made, the start is refused with a text that
// names the file: it never runs unguarded.
TEST(LauncherClaim, WhatCannotBeReplacedRefusesTheStartNamingTheFile) {
    as_unprivileged_user([] {
        namespace fs = std::filesystem;
        struct Case {
            const char* what;
            std::string name;  // at which name the refusal is
            bool stuck_folder;  // a folder there holding a folder we may not empty; else a read-only data folder
        };
        const Case cases[] = {
            {"an undeletable folder at the lock's name", std::string(kLauncherLockFile), true},
            {"an undeletable folder at the socket's name", std::string(kLauncherSocketFile), true},
            {"a data folder where no lock file can be made", std::string(kLauncherLockFile), false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            TempDir home;
            const fs::path data = home / "data", stuck = data / c.name / "stuck";
            if (c.stuck_folder) {
                write_file(stuck / "file", "x");
                ::chmod(stuck.c_str(), 0555);
            } else {
                fs::create_directories(data);
                ::chmod(data.c_str(), 0555);
            }
            ClaimOutcome outcome = claim_launcher_folder(data, 0ms);
            EXPECT_FALSE(outcome.claim);
            EXPECT_FALSE(outcome.other_runs());
            EXPECT_EQ(outcome.problem.rfind((data / c.name).string() + ": ", 0), 0u) << outcome.problem;
            EXPECT_NE(outcome.problem.find(std::strerror(EACCES)), std::string::npos) << outcome.problem;
            ::chmod(data.c_str(), 0700);
            ::chmod(stuck.c_str(), 0700);
        }
    });
}
