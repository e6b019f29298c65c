/*
 * Runs posted jobs on one worker thread, in post order, once open() has been called. The worker
 * checks the stop flag before taking a job, so jobs still queued at destruction are dropped.
 */
#include "shell/command_queue.h"

CommandQueue::CommandQueue() : thread_([this] { work(); }) {}

CommandQueue::~CommandQueue() {
    {
        std::lock_guard g(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void CommandQueue::post(std::function<void()> job) {
    {
        std::lock_guard g(mutex_);
        jobs_.push_back(std::move(job));
    }
    changed_.notify_all();
}

void CommandQueue::open() {
    {
        std::lock_guard g(mutex_);
        open_ = true;
    }
    changed_.notify_all();
}

void CommandQueue::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || (open_ && !jobs_.empty()); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // The job runs outside the lock, so it can post further jobs without deadlocking.
        job();
    }
}
