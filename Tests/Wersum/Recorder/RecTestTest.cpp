/*
 * Drives a timed test recording on a virtual clock against a fake recorder, so waits of seconds or
 * days pass at once and the times are exact. Each test starts a run, moves the clock past the
 * start, the stop and the quit in turn, and counts the recorder's starts and stops and the exit
 * codes handed to the quit callback. The clock has to be advanced in that order, because the take
 * is timed from when recording begins and the quit from the stop.
 */
#include "Recorder/RecTest.h"

#include "Base/Clock.h"
#include "Wersum/ShellFakes.h"
#include "Wersum/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
// The RecTest is declared last because it works on the clock and the recorder, and its callback
// writes to the counters. Members are destroyed in reverse order, so it goes before what it uses.
struct RecTestFixture : ::testing::Test {
    VirtualClock clock;
    FakeTakeRecorder recorder{false};
    int quits = 0;
    // The exit status of each quit asked for.
    std::vector<int> codes;
    RecTest test{clock, recorder, [this](int code) {
                     ++quits;
                     codes.push_back(code);
                 }};
};
} // namespace

TEST_F(RecTestFixture, RecordsForTheGivenTimeThenQuits)
{
    // A title from earlier work is put in place first, to show that the run replaces it with its
    // own.
    recorder.title = QStringLiteral("Mój skrypt");
    test.run(3, QStringLiteral("mic-1"));
    EXPECT_EQ(recorder.title, QStringLiteral("rectest"));
    EXPECT_EQ(recorder.starts, 1);
    EXPECT_EQ(recorder.startMic, QStringLiteral("mic-1"));

    // The camera starts writing between two polls; the take is timed from then.
    clock.advance(1.5);
    recorder.setRecording(true);
    // Recording began at 1.5 s, so a 3 s take ends at 4.5 s: nothing has stopped at 4.49 s, and
    // the stop has come by 4.51 s.
    clock.advance(2.99);
    EXPECT_EQ(recorder.stops, 0);
    clock.advance(0.02); // 3 s after the take began
    EXPECT_EQ(recorder.stops, 1);
    // The quit follows 3 s after the stop, so it is still pending at 7.49 s and has come by 7.51
    // s.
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
    // The recorder never reports recording, so the run gives up between 119.5 s and 120.5 s,
    // without a stop since there is no take to end.
    clock.advance(119.5);
    EXPECT_EQ(quits, 0);
    clock.advance(1);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(recorder.stops, 0);
    EXPECT_EQ(logMessages().last(),
              QStringLiteral("RECTEST: nagranie nie ruszyło w 120 s (status: Nie widzę kamery.), zamykam"));
    // Giving up also ends the polling: 200 s later there is still the one quit, with status 1.
    clock.advance(200);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(codes, std::vector<int>{1});
}

TEST_F(RecTestFixture, SecondsThatCannotBeWaitedForRecordTheDefault)
{
    recorder.startsRecording = true;
    // A negative length is logged and replaced by 8 s; the run still goes ahead.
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
    // 259,209 s is one second short of the length asked for, so a wait cut short anywhere in the
    // three days would show here as an early stop.
    clock.advance(3 * 86400 + 9);
    EXPECT_EQ(recorder.stops, 0);
    clock.advance(1);
    EXPECT_EQ(recorder.stops, 1);
}

TEST_F(RecTestFixture, TheQuitCarriesWhetherTheTakeWasSaved)
{
    const QUrl movie = QUrl::fromLocalFile(QStringLiteral("/tmp/rectest - podejście 1.mov"));
    const struct {
        const char* what;
        double reportAfterStop; // seconds; < 0: the report comes only after the quit was asked
        QUrl movie;
        std::vector<int> codes;
    } cases[] = {
        {"saved in time", 1.0, movie, {0}},
        {"ended without a movie", 1.0, QUrl(), {1}},
        // The quit waits for the finishing take and is then told its real outcome.
        {"saved after the tail wait", -1, movie, {1, 0}},
        {"empty after the tail wait", -1, QUrl(), {1, 1}},
    };
    for (const auto& c : cases) {
        FakeTakeRecorder r{false};
        r.startsRecording = true;
        std::vector<int> got;
        // Each case has its own recorder and RecTest but shares the fixture's clock, which keeps
        // running on; the times below count from this case's start.
        RecTest t{clock, r, [&](int code) { got.push_back(code); }};
        t.run(2, std::nullopt);
        clock.advance(2);
        ASSERT_EQ(r.stops, 1) << c.what;
        r.finishing = true;
        if (c.reportAfterStop >= 0) {
            clock.advance(c.reportAfterStop);
            r.finishTake(c.movie);
            // The rest of the 3 s tail, so the quit falls due at the same moment whenever the
            // report came: 1 s before the report and 2 s after it.
            clock.advance(3 - c.reportAfterStop);
        } else {
            clock.advance(3);
            // With no report by the end of the tail the callback gets 1 for the time being, and
            // the report that follows makes it run a second time with the real result.
            EXPECT_EQ(got, std::vector<int>{1}) << c.what;
            r.finishTake(c.movie);
        }
        EXPECT_EQ(got, c.codes) << c.what;
    }
}

TEST_F(RecTestFixture, AnEarlierTakesReportIsNotTheTestsOutcome)
{
    // A take of the user's that ends before the test's own stop tells nothing about the test.
    recorder.startsRecording = true;
    test.run(2, std::nullopt);
    // The report carries a real movie, yet the status is 1: only a report that follows the run's
    // own stop can turn it to 0.
    recorder.finishTake(QUrl::fromLocalFile(QStringLiteral("/tmp/inne.mov")));
    clock.advance(2);
    clock.advance(3);
    EXPECT_EQ(codes, std::vector<int>{1});
}
