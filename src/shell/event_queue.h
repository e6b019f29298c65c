// EventQueue: events from any thread, delivered to the page in the order they were emitted.
//
// push() never blocks on the page: it appends under a short lock and, when the queue was empty, asks
// the owner to schedule one drain on the main loop. Events nobody on the page listens to are dropped
// at once, so a chatty event such as "game:log" costs nothing until the page subscribes.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct QueuedEvent {
    std::string name;
    std::string payload_json;
};

class EventQueue {
public:
    // Called (from the pushing thread) whenever a drain is needed; the owner schedules drain().
    explicit EventQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

    void subscribe(std::string_view name);
    bool subscribed(std::string_view name) const;

    // False when the event was dropped because nobody listens to it.
    bool push(std::string_view name, std::string payload_json);

    // Everything queued so far, oldest first; the next push wakes the owner again.
    std::vector<QueuedEvent> drain();

private:
    std::function<void()> wake_;
    mutable std::mutex mutex_;
    std::set<std::string, std::less<>> subscribed_;
    std::deque<QueuedEvent> queue_;
    bool drain_pending_ = false;
};
