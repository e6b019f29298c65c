// A gate that a fake step or a fake server's handler waits at until the test opens it: the moment a
// test means is then one it made, not one it waited for.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

class Gate {
public:
    void open() {
        std::lock_guard g(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return open_; });
    }
    // Opens the gate when the returned holder goes: a test that fails before it opens the gate leaves
    // no waiter behind.
    auto opened_at_exit() {
        return std::unique_ptr<Gate, void (*)(Gate*)>(this, [](Gate* gate) { gate->open(); });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};
