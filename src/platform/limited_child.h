// A child process that reads what the launcher does not trust (a video file for a demuxer we do not
// own), run where its crash or stall costs nothing: started from an argument vector, never a shell,
// with no descriptor of ours but the ones named here; limited in the address space it may add, in
// CPU time and in wall time, and killed past them; it hands back one short answer on its standard
// output and nothing else.
//
//   auto end = run_limited_child({.argv = {program, "--mode", …}, .input = fd, .limits = {…}});
//   if (end && end->answered()) use(end->answer);     // anything else: the child told us nothing
//
// The child starts with `input` as its standard input, a pipe to us as its standard output, our
// standard error (its library's warnings, a sanitizer's report) and descriptor 3, on which it waits
// for the word to go (wait_for_limits below). In between we set its limits: the address space it
// holds once started plus the memory allowed, the CPU time (the system ends it with SIGXCPU, and
// SIGKILL a second later), no core file. It runs in a process group of its own, which is killed
// whole; it is killed too when the thread that started it ends.
//
// When the window closes, end_limited_children() kills every running child at once and refuses every
// later start, so nothing the launcher waits for on its way out stands behind one.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

struct ChildLimits {
    std::uint64_t memory_bytes = 0;        // address space beyond what the child holds when it starts
    std::chrono::seconds cpu{1};           // CPU time in all
    std::chrono::milliseconds wall{1000};  // from its start to its end
};

struct LimitedChildSpec {
    std::vector<std::string> argv;  // argv[0] is the program's path; no search
    int input = -1;                 // becomes the child's standard input; ours is kept
    ChildLimits limits;
    std::size_t answer_limit = 4096;  // a longer answer is no answer: the child is killed
    // Tests: called once the child's limits are set and before it goes on.
    std::function<void(pid_t)> on_limited;
};

struct LimitedChildEnd {
    std::optional<int> code;    // its exit code, when it ended by itself
    std::optional<int> signal;  // the signal that ended it
    bool over_time = false;     // killed by us: its wall time was up, or its answer too long
    bool closing = false;       // killed, or never started, because the launcher is closing
    std::string answer;         // what it wrote after its start

    // Whether it ended by itself, with code 0, and what it wrote is its answer.
    bool answered() const { return code == 0 && !over_time && !closing; }
};

// Runs the child to its end. Fails with the system's text when it cannot be started or limited (no
// process to spare, its address space unreadable); a child that could not be limited is killed first.
Result<LimitedChildEnd> run_limited_child(const LimitedChildSpec& spec);

// The child's side, first thing in its main: tells the parent it has started and waits until the
// parent has set its limits. False when the parent has gone or will not let it go on: the child
// then ends without reading anything.
bool wait_for_limits();

// Kills every running child and refuses every later start (their ends say `closing`). For good.
void end_limited_children();
bool limited_children_ended();

// How many children have been started in this process: what tests count.
std::uint64_t limited_children_started();
