/*
 * Drives a hand-moved clock, the real one and a serial queue through ordering, cancelling and
 * lifetime cases. Virtual callbacks run inside advance, so results are checked right after it. The
 * system clock works in real time, so its tests wait through TestSupport::waitUntil. The queue
 * test fills a plain vector from queued items and has to drain before reading it.
 */
#include "Base/Clock.h"
#include "Base/SerialQueue.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <cmath>
#include <memory>

namespace {

TEST(VirtualClock, RunsDueCallbacksInTimeOrder)
{
    VirtualClock clock;
    QObject ctx;
    QStringList seen;
    clock.after(2.0, &ctx, [&] { seen << QString("b@%1").arg(clock.now()); });
    clock.after(0.8, &ctx, [&] { seen << QString("a@%1").arg(clock.now()); });
    clock.after(2.0, &ctx, [&] { seen << "c"; }); // ties keep the order they were set
    // The clock stops at due times on the way: the callback set for 0.8 reads now() as 0.8, not as
    // 1.0, where this step ends.
    clock.advance(1.0);
    EXPECT_EQ(seen, QStringList{"a@0.8"});
    clock.advance(1.0);
    EXPECT_EQ(seen, (QStringList{"a@0.8", "b@2", "c"}));
    EXPECT_DOUBLE_EQ(clock.now(), 2.0);
}

TEST(VirtualClock, RepeatsUntilCancelledAndCallbacksMayScheduleMore)
{
    VirtualClock clock;
    QObject ctx;
    int ticks = 0;
    const auto id = clock.every(0.1, &ctx, [&] { ++ticks; });
    clock.advance(1.0);
    EXPECT_EQ(ticks, 10);
    clock.cancel(id);
    clock.advance(1.0);
    EXPECT_EQ(ticks, 10);

    int chained = 0;
    std::function<void()> again = [&] {
        if (++chained < 3)
            clock.after(0.8, &ctx, again);
    };
    clock.after(0.8, &ctx, again);
    // One advance has to run links that are set while it is under way, at 0.8, 1.6 and 2.4. Summed
    // in doubles the third lands a hair above 2.4 and must still count as due.
    clock.advance(2.4);
    EXPECT_EQ(chained, 3);
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST(VirtualClock, DropsCallbacksWhoseContextIsGone)
{
    VirtualClock clock;
    int fired = 0;
    auto ctx = std::make_unique<QObject>();
    clock.after(1.0, ctx.get(), [&] { ++fired; });
    clock.every(0.5, ctx.get(), [&] { ++fired; });
    ctx.reset();
    clock.advance(5.0);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST(SystemClock, FiresOnTheContextsThreadAndCancels)
{
    Clock& clock = Clock::system();
    QObject ctx;
    bool fired = false;
    bool cancelledFired = false;
    const double start = clock.now();
    const auto gone = clock.after(0.01, &ctx, [&] { cancelledFired = true; });
    clock.cancel(gone);
    clock.after(0.02, &ctx, [&] {
        fired = true;
        EXPECT_EQ(QThread::currentThread(), ctx.thread());
    });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return fired; }));
    EXPECT_GE(clock.now() - start, 0.015);
    // Had the cancel failed, the 0.01 s callback would have been due before the 0.02 s one that
    // ended the wait.
    EXPECT_FALSE(cancelledFired);
}

TEST(SerialQueue, RunsItemsInOrderOffTheCallersThread)
{
    SerialQueue q("test.queue");
    std::vector<int> order;
    std::atomic<bool> offThread{true};
    const auto caller = std::this_thread::get_id();
    for (int i = 0; i < 100; ++i)
        q.async([&, i] {
            order.push_back(i);
            if (std::this_thread::get_id() == caller)
                offThread = false;
        });
    q.drain();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_TRUE(offThread);
    bool inside = false;
    q.sync([&] { inside = q.isCurrent(); });
    EXPECT_TRUE(inside);
}

} // namespace

namespace {
TEST(SystemClock, WaitsBeyondTheTimerLimitDoNotFireAtOnce)
{
    Clock& clock = Clock::system();
    QObject ctx;
    bool fired = false;
    clock.after(30.0 * 24 * 3600, &ctx, [&] { fired = true; }); // 30 days would wrap an int of ms
    clock.after(std::nan(""), &ctx, [&] { fired = true; });
    // The condition can never hold, so this only lets time pass for a wrongly short timer to fire.
    TestSupport::waitUntil([] { return false; }, 100);
    EXPECT_FALSE(fired);
}
} // namespace
