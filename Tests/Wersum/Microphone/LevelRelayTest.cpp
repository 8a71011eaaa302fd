// Levels posted on other threads reach the relay's thread once each, in order.
#include "Microphone/LevelRelay.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// Posts numbers into a LevelRelay and records what its callback receives on the main thread. In
// the first test a second thread posts while the main thread waits, and that wait is what lets the
// ring drain, so the join comes after it. The second test posts from the main thread, so nothing
// empties the ring until drain() is called.
TEST(LevelRelay, DeliversEveryLevelInOrderOnItsOwnThread)
{
    std::vector<double> got;
    bool offThread = false;
    const auto mainThread = std::this_thread::get_id();
    LevelRelay relay([&](double v) {
        offThread |= std::this_thread::get_id() != mainThread;
        got.push_back(v);
    });
    std::thread audio([&] {
        for (int i = 0; i < 3000; ++i) {
            while (!relay.post(i))
                std::this_thread::yield(); // the ring is full until the main thread drains it
        }
    });
    EXPECT_TRUE(TestSupport::waitUntil([&] { return got.size() == 3000; }, 10000)) << got.size();
    audio.join();
    EXPECT_FALSE(offThread);
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], double(i));
}

TEST(LevelRelay, AFullRingRefusesAndRecoversAfterADrain)
{
    int delivered = 0;
    LevelRelay relay([&](double) { ++delivered; });
    for (size_t i = 0; i < LevelRelay::kSlots; ++i)
        ASSERT_TRUE(relay.post(0.5));
    EXPECT_FALSE(relay.post(0.5));
    relay.drain();
    EXPECT_EQ(delivered, int(LevelRelay::kSlots));
    EXPECT_TRUE(relay.post(0.5));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return delivered == int(LevelRelay::kSlots) + 1; }));
}
