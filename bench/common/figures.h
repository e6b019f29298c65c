// What every benchmark prints, and how it runs the peer tool and itself as child processes.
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
#include <cstring>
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

// Peak memory needs one more step. A child inherits its parent's peak resident size as its own
// (the kernel keeps the larger across exec, and a spawned child shares the parent's memory until
// then), and a benchmark's in-process server holds hundreds of MB. So a measured command is started
// by a fresh, small copy of this program in its measuring mode, which forks the command, waits for
// it and sends its figures back through a pipe. A benchmark using run_measured calls measure_main
// first thing in main().
inline constexpr const char* kMeasureMode = "--measure-child";

// In the measuring mode: runs argv[2…] and writes "exit wall cpu peak_mb" to descriptor 3. Returns
// -1 when not in that mode.
inline int measure_main(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], kMeasureMode) != 0) return -1;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(3);
        ::execvp(argv[2], argv + 2);
        ::_exit(127);
    }
    ChildRun out;
    int status = 0;
    rusage usage{};
    if (pid > 0) {
        while (::wait4(pid, &status, 0, &usage) < 0)
            if (errno != EINTR) break;
        out.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
        out.cpu_s = seconds(usage.ru_utime) + seconds(usage.ru_stime);
        out.peak_rss_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
        out.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    char line[160];
    const int n = std::snprintf(line, sizeof line, "%d %.6f %.6f %.3f\n", out.exit_code, out.wall_s, out.cpu_s,
                                out.peak_rss_mb);
    return ::write(3, line, static_cast<std::size_t>(n)) == n ? 0 : 1;
}

// run_child through the measuring copy: the same figures, with the command's own peak memory.
inline ChildRun run_measured(const std::vector<std::string>& args) {
    ChildRun out;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return out;
    std::vector<std::string> full{"/proc/self/exe", kMeasureMode};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (const auto& a : full) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return out;
    }
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) break;
    if (std::sscanf(text.c_str(), "%d %lf %lf %lf", &out.exit_code, &out.wall_s, &out.cpu_s, &out.peak_rss_mb) != 4)
        out.exit_code = -1;
    return out;
}

}  // namespace bench
