/*
 * Checks the two queues the shell hands work through. EventQueue takes events from any thread for
 * subscribed names, calls its wake function when a drain is due, and hands the events over in
 * batches. CommandQueue holds posted jobs until open() and then runs them one at a time on its
 * command thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <thread>

#include "shell/command_queue.h"
#include "shell/event_queue.h"

TEST(EventQueue, KeepsEachThreadsOrderAndDropsUnsubscribedEvents) {
    std::atomic<int> wakes{0};
    EventQueue queue([&] { ++wakes; });
    EXPECT_FALSE(queue.push("game:state", "\"idle\""));  // nobody listens yet
    queue.subscribe("game:state");
    queue.subscribe("game:progress");

    constexpr int kPerThread = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Each value encodes its thread and index as t * 100000 + i, so 200007 is thread
                // 2's push number 7; game:log is never subscribed, so those pushes are dropped.
                queue.push(t == 0 ? "game:state" : "game:progress", std::to_string(t * 100000 + i));
                queue.push("game:log", "\"line\"");
            }
        });
    std::vector<QueuedEvent> got;
    // Drains until all 6000 subscribed events have arrived, yielding so the pushing threads make
    // progress.
    while (got.size() < 3 * kPerThread) {
        auto batch = queue.drain();
        got.insert(got.end(), batch.begin(), batch.end());
        std::this_thread::yield();
    }
    for (auto& t : threads) t.join();
    auto rest = queue.drain();
    got.insert(got.end(), rest.begin(), rest.end());

    ASSERT_EQ(got.size(), 3u * kPerThread);
    std::map<int, int> next;
    for (const auto& e : got) {
        EXPECT_NE(e.name, "game:log");
        int value = std::stoi(e.payload_json);
        int thread = value / 100000;
        // Each thread's indices must come back as 0, 1, 2 and so on with no gap, whatever the
        // interleaving between threads.
        EXPECT_EQ(value % 100000, next[thread]++) << "thread " << thread;
    }
    EXPECT_GE(wakes.load(), 1);
}

TEST(EventQueue, WakesOncePerDrain) {
    int wakes = 0;
    EventQueue queue([&] { ++wakes; });
    queue.subscribe("e");
    queue.push("e", "1");
    queue.push("e", "2");
    // The second push before any drain does not wake again; the first push after the drain does.
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(queue.drain().size(), 2u);
    queue.push("e", "3");
    EXPECT_EQ(wakes, 2);
}

TEST(CommandQueue, RunsOneAtATimeInArrivalOrderOnceOpened) {
    std::vector<int> order;
    std::atomic<int> running{0}, overlap{0};
    std::promise<void> all_done;
    {
        CommandQueue queue;
        constexpr int kJobs = 50;
        for (int i = 0; i < kJobs; ++i)
            queue.post([&, i] {
                // overlap counts any job that starts while another is still running.
                if (running.fetch_add(1) != 0) ++overlap;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                order.push_back(i);  // only the command thread writes
                running.fetch_sub(1);
                if (i == kJobs - 1) all_done.set_value();
            });
        // The pause leaves time for any job to run early, so an empty order shows the queue held
        // them until open().
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(order.empty()) << "jobs ran before the queue was opened";
        queue.open();
        all_done.get_future().wait();
    }
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(overlap.load(), 0);
}
