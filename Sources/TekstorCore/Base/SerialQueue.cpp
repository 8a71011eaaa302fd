/*
 * Runs submitted closures one at a time on a dedicated thread. `async` appends to `items_` under
 * `mutex_` and wakes the loop in `run`, which runs the front item with the lock released, so work
 * may itself submit more. `sync` and `drain` block their caller on that loop's progress, and the
 * destructor's stop takes effect only once the backlog is empty.
 */
#include "Base/SerialQueue.h"

#include <pthread.h>

SerialQueue::SerialQueue(QString label)
    : label_(std::move(label))
{
    thread_ = std::thread([this] { run(); });
    pthread_setname_np(thread_.native_handle(), label_.right(15).toUtf8().constData());
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void SerialQueue::async(std::function<void()> work)
{
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(work));
    }
    cv_.notify_one();
}

void SerialQueue::sync(const std::function<void()>& work)
{
    std::mutex m;
    std::condition_variable done;
    bool finished = false;
    async([&] {
        work();
        // Held across the notify: `m` and `done` live on the waiting caller's stack and must
        // outlast it.
        std::lock_guard lock(m);
        finished = true;
        done.notify_one();
    });
    std::unique_lock lock(m);
    done.wait(lock, [&] { return finished; });
}

void SerialQueue::drain()
{
    // On the queue's own thread `busy_` stays true until the current item returns, so waiting here
    // would never end.
    if (isCurrent())
        return;
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return items_.empty() && !busy_; });
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

void SerialQueue::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        cv_.wait(lock, [this] { return stopping_ || !items_.empty(); });
        if (items_.empty()) {
            if (stopping_)
                return;
            continue;
        }
        auto work = std::move(items_.front());
        items_.pop_front();
        busy_ = true;
        lock.unlock();
        work();
        // What the item held goes now, outside the lock: a destructor may queue more work.
        work = nullptr;
        lock.lock();
        busy_ = false;
        if (items_.empty())
            idle_.notify_all();
    }
}
