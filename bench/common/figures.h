// What every benchmark prints, and how it runs the peer tool.
//
// Each side runs several rounds; a figure is the median of its rounds with the fastest and slowest
// beside it. One result line per case goes to stdout, in the one format bench/run reads:
//   <case> ratio=<median ours / median peer> target=<=1.10 met|missed  <the figures behind it>
// (">=" for a case where more is better). Everything else goes to stderr.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

struct Spread {
    double median = 0, min = 0, max = 0;
    std::size_t rounds = 0;
};

inline Spread spread(std::vector<double> values) {
    Spread s;
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.min = values.front();
    s.max = values.back();
    s.rounds = n;
    return s;
}

// "123.4 ms (min 120.0, max 130.2)"
inline std::string describe(const Spread& s, const char* unit, int decimals = 1) {
    char text[160];
    std::snprintf(text, sizeof text, "%.*f %s (min %.*f, max %.*f)", decimals, s.median, unit, decimals, s.min,
                  decimals, s.max);
    return text;
}

enum class Better { Lower, Higher };

// Prints the case's result line; true when the goal is met.
inline bool report(const std::string& name, double ratio, Better better, double target, const std::string& details) {
    const bool met = better == Better::Lower ? ratio <= target : ratio >= target;
    std::printf("%s ratio=%.2f target=%s%.2f %s  %s\n", name.c_str(), ratio, better == Better::Lower ? "<=" : ">=",
                target, met ? "met" : "missed", details.c_str());
    std::fflush(stdout);
    return met;
}

// One child process, waited for: its wall time, CPU time (user + system) and peak resident memory.
struct ChildRun {
    int exit_code = -1;  // -1: not started, or ended by a signal
    double wall_s = 0;
    double cpu_s = 0;
    double peak_rss_mb = 0;
};

// stdout goes to /dev/null when quiet; stderr is the benchmark's.
inline ChildRun run_child(const std::vector<std::string>& args, bool quiet_stdout = true) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet_stdout) posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ChildRun out;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return out;
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR) return out;
    out.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    out.cpu_s = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    out.peak_rss_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
    out.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

}  // namespace bench
