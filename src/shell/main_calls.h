// MainCalls: hands work from the command thread (or any worker) to the GTK main loop and waits for
// its answer. Only the main loop touches GTK and WebKit.
//
// Work may finish later than it starts (a file dialog answers from its response signal), so each call
// gets a completion to call once. When the loop has stopped, waiting callers are released with
// nothing, so no thread hangs on a window that is gone.
#pragma once

#include <glib.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

class MainCalls {
public:
    template <class T>
    using Complete = std::function<void(T)>;

    // Runs start(complete) on the main loop and waits for complete(value); nothing when the loop has
    // stopped. Called on the main thread itself, it runs start at once and must complete synchronously.
    template <class T>
    std::optional<T> await(std::function<void(Complete<T>)> start) {
        auto slot = std::make_shared<Slot<T>>();
        Complete<T> complete = [this, slot](T value) {
            {
                std::lock_guard g(mutex_);
                if (slot->value) return;
                slot->value.emplace(std::move(value));
            }
            changed_.notify_all();
        };
        if (g_main_context_is_owner(g_main_context_default())) {
            start(complete);
        } else {
            {
                std::lock_guard g(mutex_);
                if (stopped_) return std::nullopt;
            }
            post([start = std::move(start), complete] { start(complete); });
        }
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return slot->value.has_value() || stopped_; });
        return std::move(slot->value);
    }

    // Runs fn on the main loop and waits for its result.
    template <class T>
    std::optional<T> call(std::function<T()> fn) {
        return await<T>([fn = std::move(fn)](Complete<T> done) { done(fn()); });
    }

    // Runs fn on the main loop later; does not wait.
    static void post(std::function<void()> fn) {
        auto* job = new std::function<void()>(std::move(fn));
        g_main_context_invoke_full(
            g_main_context_default(), G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    // The loop has ended: release every waiter now and refuse later calls.
    void stop() {
        {
            std::lock_guard g(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }

private:
    template <class T>
    struct Slot {
        std::optional<T> value;
    };

    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
};
