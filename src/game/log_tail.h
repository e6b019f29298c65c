// LogTail: the game's last output lines, shared by its two output readers and its exit waiter.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class LogTail {
public:
    static constexpr std::size_t kCapacity = 61;

    // Drops the oldest line when the tail is full.
    void add(std::string line);
    std::vector<std::string> lines() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
};

// The page's crash text for an exit code and the tail's lines: the last 12 of them, or the short form
// when there are none.
std::string crash_text(int exit_code, const std::vector<std::string>& lines);
