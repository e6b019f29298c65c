/*
 * Keeps the game's latest output lines in a bounded, mutex-guarded queue and turns a copy of them
 * into the crash message.
 */
#include "game/log_tail.h"


namespace {

constexpr std::size_t kCrashLines = 12;

}  // namespace

void LogTail::add(std::string line) {
    std::lock_guard g(mutex_);
    // With kCapacity 61, adding a 62nd line drops the first, so the tail never holds more than 61.
    if (lines_.size() >= kCapacity) lines_.pop_front();
    lines_.push_back(std::move(line));
}

std::vector<std::string> LogTail::lines() const {
    std::lock_guard g(mutex_);
    return {lines_.begin(), lines_.end()};
}

std::string crash_text(int exit_code, const std::vector<std::string>& lines) {
    const std::string head = "Игра аварийно закрылась с кодом " + std::to_string(exit_code) + ".";
    if (lines.empty()) return head;
    std::string joined;
    const std::size_t from = lines.size() > kCrashLines ? lines.size() - kCrashLines : 0;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (i > from) joined += '\n';
        joined += lines[i];
    }
    return head + "\nПоследние логи:\n" + joined;
}
