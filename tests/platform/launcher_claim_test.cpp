// One launcher per data folder: a further start rings the holder and ends; a holder that no longer
// answers is waited for until it lets the folder go.
#include "platform/launcher_claim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "support/temp_dir.h"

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

    auto second = start_another(home / "data", 60s);
    std::this_thread::sleep_for(300ms);  // it meets the held folder first
    first.reset();                       // then the old process ends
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

TEST(LauncherClaim, AFolderThatCannotHoldTheLockFileRunsUnclaimed) {
    TempDir home;
    std::filesystem::create_directories(home / "data");
    std::filesystem::create_symlink(home / "elsewhere", home / "data" / std::string(kLauncherLockFile));
    ClaimOutcome outcome = claim_launcher_folder(home / "data");
    EXPECT_FALSE(outcome.claim);
    EXPECT_FALSE(outcome.other_runs());
    EXPECT_NE(outcome.problem.find(std::string(kLauncherLockFile)), std::string::npos) << outcome.problem;
}
