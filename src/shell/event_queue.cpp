/*
 * Keeps, under one mutex, the set of subscribed event names and a queue of their events, pushed
 * from any thread. The drain_pending_ flag limits each batch to a single wake.
 */
#include "shell/event_queue.h"

#include <iterator>
#include <utility>

void EventQueue::subscribe(std::string_view name) {
    std::lock_guard g(mutex_);
    subscribed_.emplace(name);
}

bool EventQueue::subscribed(std::string_view name) const {
    std::lock_guard g(mutex_);
    return subscribed_.contains(name);
}

bool EventQueue::push(std::string_view name, std::string payload_json) {
    bool wake = false;
    {
        std::lock_guard g(mutex_);
        if (!subscribed_.contains(name)) return false;
        queue_.push_back({std::string(name), std::move(payload_json)});
        // Only a push that finds no drain pending wakes the owner: three pushes before a drain
        // give one wake, and drain() clears the flag.
        wake = !std::exchange(drain_pending_, true);
    }
    // Outside the lock: the owner may drain synchronously.
    if (wake) wake_();
    return true;
}

std::vector<QueuedEvent> EventQueue::drain() {
    std::lock_guard g(mutex_);
    std::vector<QueuedEvent> out(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
    queue_.clear();
    drain_pending_ = false;
    return out;
}
