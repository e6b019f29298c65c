// CommandQueue: the one command thread. Page calls run here one at a time, in arrival order, so a
// native dialog or a long folder copy never stalls the window and never lets a second command start
// in the middle of the first.
//
// The queue starts closed: calls that arrive before the setup hook has returned wait, in order, and
// run once open() is called.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class CommandQueue {
public:
    CommandQueue();
    ~CommandQueue();  // finishes the running job, drops the rest, joins
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    void post(std::function<void()> job);
    void open();

private:
    void work();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    bool open_ = false;
    bool stopping_ = false;
    std::thread thread_;
};
