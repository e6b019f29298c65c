// Guarded<T>: a value under a mutex that notices when a holder ends abnormally.
//
// A lock is poisoned when its guard is destroyed while an exception unwinds through the holder. Every
// locker treats a poisoned lock as fatal, except the two that the launcher lets through (the close
// check and effective_game_dir), which use lock_unless_poisoned().
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "core/fatal.h"

template <class T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    class Lock {
    public:
        Lock(Lock&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), unwinding_(other.unwinding_) {}
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        ~Lock() {
            if (!owner_) return;
            if (std::uncaught_exceptions() > unwinding_) owner_->poisoned_ = true;
            owner_->holder_.store(std::thread::id{});
            owner_->mutex_.unlock();
        }
        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

    private:
        friend class Guarded;
        explicit Lock(Guarded* owner) : owner_(owner), unwinding_(std::uncaught_exceptions()) {}
        Guarded* owner_;
        int unwinding_;
    };

    // Waits for the lock like lock(); nothing when the lock is poisoned (the lock is released again).
    std::optional<Lock> lock_unless_poisoned() {
        mutex_.lock();
        if (poisoned_) {
            mutex_.unlock();
            return std::nullopt;
        }
        holder_.store(std::this_thread::get_id());
        return Lock(this);
    }

    // Locks; a poisoned lock ends the process.
    Lock lock() {
        auto held = lock_unless_poisoned();
        if (!held) fatal("poisoned lock");
        return std::move(*held);
    }

    // For assertions: code that must not run under this lock (an HTTP request, a dialog) checks it.
    bool held_by_this_thread() const { return holder_.load() == std::this_thread::get_id(); }

    bool poisoned() const {
        std::lock_guard g(mutex_);
        return poisoned_;
    }

private:
    mutable std::mutex mutex_;
    std::atomic<std::thread::id> holder_{};
    bool poisoned_ = false;
    T value_{};
};
