// The audio flow guard and the older recogniser's watchdog, on virtual time.
#include "Microphone/AudioFlowGuard.h"
#include "Following/AudioWatchdog.h"

#include <gtest/gtest.h>

#include <QObject>

#include <vector>

using Remedy = AudioFlowGuard::Remedy;

TEST(AudioFlowGuard, TicksEveryTwoSecondsOnceStartedAndStartsOnlyOnce)
{
    VirtualClock clock;
    QObject context;
    AudioFlowGuard guard(clock);
    int ticks = 0;
    EXPECT_FALSE(guard.isStarted());
    guard.start(&context, [&] { ++ticks; });
    guard.start(&context, [&] { ticks += 100; });
    EXPECT_TRUE(guard.isStarted());
    clock.advance(6.0);
    EXPECT_EQ(ticks, 3);
}

TEST(AudioFlowGuard, AStoppedFeedIsHealedAtMostOncePerFourSeconds)
{
    struct Case {
        const char* what;
        bool externalFeed;
        Remedy remedy;
    };
    for (const Case& c :
         {Case{"own tap", false, Remedy::RebuildTap}, Case{"camera feed", true, Remedy::BackToOwnTap}}) {
        VirtualClock clock;
        QObject context;
        AudioFlowGuard guard(clock);
        std::vector<double> healedAt;
        guard.start(&context, [&] {
            const Remedy r = guard.decide(true, false, c.externalFeed);
            if (r != Remedy::None) {
                EXPECT_EQ(r, c.remedy) << c.what;
                healedAt.push_back(clock.now());
            }
        });
        clock.advance(20.0);
        // Silent since 0: at 2 s the gap is not yet over 3 s; at 4 s it heals; 6 and 8 s are within
        // 4 s of that heal (8 s exactly 4, not more); 10 s heals again; and so on.
        EXPECT_EQ(healedAt, (std::vector<double>{4, 10, 16})) << c.what;
        EXPECT_EQ(guard.lastHealDate(), 16);
    }
}

TEST(AudioFlowGuard, StaysQuietWhileBuffersArriveOrNothingShouldBeLive)
{
    VirtualClock clock;
    QObject context;
    AudioFlowGuard guard(clock);
    int remedies = 0;
    bool live = true;
    guard.start(&context, [&] { remedies += guard.decide(live, false, false) != Remedy::None; });
    for (int i = 0; i < 20; ++i) {
        clock.advance(1.0);
        guard.noteFeed();
    }
    EXPECT_EQ(remedies, 0);
    EXPECT_EQ(guard.lastFeedDate(), 20);

    // Neither metering nor a session: a silent input is left alone.
    live = false;
    clock.advance(20.0);
    EXPECT_EQ(remedies, 0);
    // A session alone counts as live.
    EXPECT_EQ(guard.decide(false, true, false), Remedy::RebuildTap);
}

TEST(AudioFlowGuard, StartCountsTheFeedAsFresh)
{
    VirtualClock clock;
    QObject context;
    AudioFlowGuard guard(clock);
    clock.advance(100.0);
    guard.start(&context, [] {});
    EXPECT_EQ(guard.lastFeedDate(), 100);
    EXPECT_EQ(guard.decide(true, false, false), Remedy::None);
}

TEST(AudioFlowGuard, TicksStopWithTheirContext)
{
    VirtualClock clock;
    AudioFlowGuard guard(clock);
    int ticks = 0;
    {
        QObject context;
        guard.start(&context, [&] { ++ticks; });
        clock.advance(2.0);
    }
    clock.advance(10.0);
    EXPECT_EQ(ticks, 1);
}

TEST(AudioWatchdog, FiresOnVoiceWithoutResultsAtMostOncePerEightSeconds)
{
    struct Step {
        double at;
        double level;
        bool fires;
    };
    // The last result came at 0.
    const Step steps[] = {
        {8.0, 0.6, false},  // exactly 8 s: not more than 8
        {8.5, 0.5, false},  // level 0.5 is not above half scale
        {8.5, 0.6, true},   // fires, the last result moves to 8.5
        {12.0, 0.9, false}, // within 8 s of that
        {16.5, 0.9, false}, // exactly 8 s after it
        {16.6, 0.9, true},
    };
    double lastResult = 0;
    for (const Step& s : steps) {
        EXPECT_EQ(AudioWatchdog::fire(s.level, s.at, lastResult), s.fires) << "at " << s.at;
        if (s.fires)
            EXPECT_EQ(lastResult, s.at);
    }
}
