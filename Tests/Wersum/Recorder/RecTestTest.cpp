#include "Recorder/RecTest.h"

#include "Base/Clock.h"
#include "Wersum/ShellFakes.h"
#include "Wersum/ShellTestSupport.h"

#include <gtest/gtest.h>

namespace {
struct RecTestFixture : ::testing::Test {
    VirtualClock clock;
    FakeTakeRecorder recorder{false};
    int quits = 0;
    RecTest test{clock, recorder, [this] { ++quits; }};
};
} // namespace

TEST_F(RecTestFixture, RecordsForTheGivenTimeThenQuits)
{
    recorder.title = QStringLiteral("Mój skrypt");
    test.run(3, QStringLiteral("mic-1"));
    EXPECT_EQ(recorder.title, QStringLiteral("rectest"));
    EXPECT_EQ(recorder.starts, 1);
    EXPECT_EQ(recorder.startMic, QStringLiteral("mic-1"));

    // The camera needs two polls to start writing.
    clock.advance(1.5);
    recorder.setRecording(true);
    clock.advance(0.5); // second poll at 2 s sees it recording
    clock.advance(2.99);
    EXPECT_EQ(recorder.stops, 0);
    clock.advance(0.02); // 3 s after the poll
    EXPECT_EQ(recorder.stops, 1);
    clock.advance(2.98);
    EXPECT_EQ(quits, 0);
    clock.advance(0.02);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(logMessages(),
              (QStringList{QStringLiteral("RECTEST start 3s"), QStringLiteral("RECTEST done, zamykam")}));
}

TEST_F(RecTestFixture, TakeThatStartsAtOnceIsTimedFromTheStart)
{
    recorder.startsRecording = true;
    test.run(8, std::nullopt);
    clock.advance(8);
    EXPECT_EQ(recorder.stops, 1);
    clock.advance(3);
    EXPECT_EQ(quits, 1);
}

TEST_F(RecTestFixture, CameraThatNeverStartsEndsAfter120Polls)
{
    recorder.statusText = QStringLiteral("Nie widzę kamery.");
    test.run(8, std::nullopt);
    clock.advance(119.5);
    EXPECT_EQ(quits, 0);
    clock.advance(1);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(recorder.stops, 0);
    EXPECT_EQ(logMessages().last(),
              QStringLiteral("RECTEST: nagranie nie ruszyło w 120 s (status: Nie widzę kamery.), zamykam"));
    clock.advance(200);
    EXPECT_EQ(quits, 1);
}

TEST_F(RecTestFixture, SecondsThatCannotBeWaitedForRecordTheDefault)
{
    recorder.startsRecording = true;
    test.run(-5, std::nullopt);
    clock.advance(8);
    EXPECT_EQ(recorder.stops, 1);
    EXPECT_EQ(logMessages(),
              (QStringList{QStringLiteral("RECTEST czas poza zakresem: -5 s, nagrywam 8 s"),
                           QStringLiteral("RECTEST start 8s")}));
}

TEST_F(RecTestFixture, LongTakesAreWaitedForInFull)
{
    recorder.startsRecording = true;
    test.run(3 * 86400 + 10, std::nullopt);
    clock.advance(3 * 86400 + 9);
    EXPECT_EQ(recorder.stops, 0);
    clock.advance(1);
    EXPECT_EQ(recorder.stops, 1);
}
