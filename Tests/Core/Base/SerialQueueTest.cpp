#include "Base/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {
// Queues one more item when it goes, as an object whose last owner was a queued item may.
struct QueuesOnDestruction {
    QueuesOnDestruction(SerialQueue* q, std::shared_ptr<std::atomic<int>> r)
        : queue(q)
        , ran(std::move(r))
    {
    }
    QueuesOnDestruction(const QueuesOnDestruction&) = delete;
    ~QueuesOnDestruction()
    {
        queue->async([r = ran] { ++*r; });
    }
    SerialQueue* queue;
    std::shared_ptr<std::atomic<int>> ran;
};
} // namespace

// What an item holds is released outside the queue's lock, so its destructor may queue more
// work without the queue locking itself up.
TEST(SerialQueue, AnItemsCapturesMayQueueWorkWhenTheyGo)
{
    // Left to leak if the queue locks up, so the test fails instead of hanging.
    auto* q = new SerialQueue("test");
    auto ran = std::make_shared<std::atomic<int>>(0);
    q->async([h = std::make_shared<QueuesOnDestruction>(q, ran)] {});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ran->load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(ran->load(), 1) << "the queue locked up";
    delete q;
}
