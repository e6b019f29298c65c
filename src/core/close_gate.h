// CloseGate: the work that must not be cut off when the launcher closes (a download run with checked
// files not yet in place) enters it; closing tells that work to stop and waits, for a bounded time,
// until it has left.
//
//   auto pass = gate.enter([&] { wake_the_loop(); });  // nothing once closing has begun
//   ... while (!gate.closing()) work();                 // stop soon once it says so
//   gate.close_and_wait(10s);                           // on the way out: wakes every holder, waits
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

class CloseGate {
public:
    // Held by the work while it runs; leaving wakes a waiting close. The gate outlives it.
    class Pass {
    public:
        Pass(Pass&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)), id_(other.id_) {}
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        Pass& operator=(Pass&&) = delete;
        ~Pass() {
            if (gate_) gate_->leave(id_);
        }

    private:
        friend class CloseGate;
        Pass(CloseGate* gate, std::uint64_t id) : gate_(gate), id_(id) {}
        CloseGate* gate_;
        std::uint64_t id_;
    };

    // `wake` is called (under the gate's lock, so it must not enter the gate) when closing begins,
    // for work that sleeps on something else than closing(). Nothing once closing has begun.
    std::optional<Pass> enter(std::function<void()> wake) {
        std::lock_guard g(mutex_);
        if (closing_) return std::nullopt;
        const std::uint64_t id = next_id_++;
        holders_.emplace(id, std::move(wake));
        return Pass(this, id);
    }

    bool closing() const {
        std::lock_guard g(mutex_);
        return closing_;
    }

    // Closes the gate, wakes every holder and waits until all have left or the limit has passed;
    // false in the second case.
    bool close_and_wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        closing_ = true;
        for (auto& [id, wake] : holders_)
            if (wake) wake();
        return left_.wait_for(lock, limit, [this] { return holders_.empty(); });
    }

private:
    void leave(std::uint64_t id) {
        std::lock_guard g(mutex_);
        holders_.erase(id);
        left_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable left_;
    std::map<std::uint64_t, std::function<void()>> holders_;
    std::uint64_t next_id_ = 0;
    bool closing_ = false;
};
