#pragma once
// A serial work queue on a thread of its own: items run one after another, in submission order.
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class SerialQueue {
public:
    explicit SerialQueue(QString label);
    ~SerialQueue(); // runs what is still queued, then joins

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> work);
    // Runs `work` on the queue and waits for it (never call from the queue itself).
    void sync(const std::function<void()>& work);
    // Waits until everything queued so far has run.
    void drain();
    bool isCurrent() const;
    const QString& label() const { return label_; }

private:
    void run();

    QString label_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> items_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};
