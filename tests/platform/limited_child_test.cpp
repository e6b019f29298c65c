// Children that read what the launcher does not trust: limited before they go on, killed past their
// time, and ended when the launcher closes. The children here are small shell programs that keep the
// start protocol (wait_for_limits) and then do what a stuck or crashing demuxer does.
#include "platform/limited_child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The start protocol in shell: say so on standard output, wait for the word on descriptor 3.
LimitedChildSpec shell_child(const std::string& then,
                             ChildLimits limits = {.memory_bytes = 256ull << 20, .cpu = 60s, .wall = 60s}) {
    static const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return {.argv = {"/bin/sh", "-c", "printf s; dd bs=1 count=1 <&3 >/dev/null 2>&1; exec 3<&-; " + then},
            .input = input,
            .limits = limits};
}

using Limit = std::pair<std::string, std::string>;  // soft, hard

// "Max cpu time  2  3  seconds" → {"2", "3"}
Limit limit_line(const std::string& limits, const std::string& name) {
    std::istringstream lines(limits);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with(name)) continue;
        std::istringstream fields(line.substr(name.size()));
        std::string soft, hard;
        fields >> soft >> hard;
        return {soft, hard};
    }
    return {};
}

}  // namespace

TEST(LimitedChild, AnswersAfterItsLimitsAreSet) {
    // The child reads its own limits once it has been let go: they are in place before it reads a byte.
    auto end = run_limited_child(
        shell_child("cat /proc/self/limits", {.memory_bytes = 300ull << 20, .cpu = 2s, .wall = 60s}));
    ASSERT_TRUE(end) << end.error();
    ASSERT_TRUE(end->answered());
    EXPECT_EQ(limit_line(end->answer, "Max cpu time"), Limit("2", "3"));
    EXPECT_EQ(limit_line(end->answer, "Max core file size"), Limit("0", "0"));
    // What the child held when it started, and the memory allowed on top of that.
    const auto [soft, hard] = limit_line(end->answer, "Max address space");
    ASSERT_NE(soft, "unlimited");
    EXPECT_EQ(soft, hard);
    EXPECT_GT(std::stoull(soft), 300ull << 20);
    EXPECT_LT(std::stoull(soft), 300ull << 30) << "the start's own address space is not unbounded";
}

TEST(LimitedChild, HowAChildEnds) {
    struct Case {
        const char* name;
        std::string then;
        ChildLimits limits;
        std::optional<int> signal;
        bool over_time;
    };
    const Case cases[] = {
        // A demuxer looping for good: the system ends it once its CPU time is up.
        {"a loop",
         "while :; do :; done",
         {.memory_bytes = 256ull << 20, .cpu = 1s, .wall = 600s},
         SIGXCPU,
         false},
        // One waiting for good: killed when its wall time is up.
        {"a wait",
         "exec sleep 600",
         {.memory_bytes = 256ull << 20, .cpu = 600s, .wall = 200ms},
         SIGKILL,
         true},
        // One that overflows its stack.
        {"a crash", "kill -SEGV $$", {.memory_bytes = 256ull << 20, .cpu = 60s, .wall = 60s}, SIGSEGV, false},
        // One that will not stop talking: killed once its answer is past the limit.
        {"a flood", "exec yes", {.memory_bytes = 256ull << 20, .cpu = 60s, .wall = 60s}, SIGKILL, true},
    };
    for (const Case& c : cases) {
        const std::uint64_t started = limited_children_started();
        auto end = run_limited_child(shell_child(c.then, c.limits));
        ASSERT_TRUE(end) << c.name << ": " << end.error();
        EXPECT_FALSE(end->answered()) << c.name;
        EXPECT_EQ(end->signal, c.signal) << c.name;
        EXPECT_EQ(end->over_time, c.over_time) << c.name;
        EXPECT_FALSE(end->closing) << c.name;
        EXPECT_EQ(limited_children_started(), started + 1) << c.name;
    }
}

// The shell holds 200 MB of text: beyond its memory it ends without an answer (how it ends is the
// shell's business), within a larger allowance it answers.
TEST(LimitedChild, TheMemoryLimitHolds) {
    const std::string hold = "x=$(head -c 200000000 /dev/zero | tr '\\0' a); echo ${#x}";
    auto small = run_limited_child(shell_child(hold, {.memory_bytes = 64ull << 20, .cpu = 60s, .wall = 60s}));
    ASSERT_TRUE(small) << small.error();
    EXPECT_FALSE(small->answered());
    EXPECT_FALSE(small->over_time);
    EXPECT_NE(small->signal, SIGXCPU);
    auto large = run_limited_child(shell_child(hold, {.memory_bytes = 2ull << 30, .cpu = 60s, .wall = 60s}));
    ASSERT_TRUE(large) << large.error();
    ASSERT_TRUE(large->answered());
    EXPECT_EQ(large->answer, "200000000\n");
}
