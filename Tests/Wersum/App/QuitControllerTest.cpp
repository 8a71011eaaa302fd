/*
 * Checks when a quit is answered at once and when it waits for a take. With no take under way
 * requestQuit calls the terminate callback and replies TerminateNow; with one it tells the
 * recorder to stop, replies TerminateLater, and the callback follows when the recorder reports its
 * file closed through onTerminationReady. The controller finds the recorder through
 * TakeRecorder::current(), so the tests just create a FakeTakeRecorder and never hand it over.
 */
#include "App/QuitController.h"

#include "Wersum/ShellFakes.h"
#include "Wersum/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {
struct QuitFixture : ::testing::Test {
    int terminations = 0;
    // Counts the calls instead of ending the process, so a second answer would show as 2.
    QuitController quit{[this] { ++terminations; }};
};
} // namespace

TEST_F(QuitFixture, WithoutRecorderOrTakeQuitsAtOnce)
{
    EXPECT_EQ(quit.requestQuit(), QuitController::Reply::TerminateNow);
    EXPECT_EQ(terminations, 1);

    // A later request (SIGTERM after the menu) gives no second answer.
    EXPECT_EQ(quit.requestQuit(), QuitController::Reply::TerminateNow);
    EXPECT_EQ(terminations, 1);
}

TEST_F(QuitFixture, RecorderWithoutTakeDoesNotHoldTheQuit)
{
    FakeTakeRecorder recorder;
    EXPECT_EQ(quit.requestQuit(), QuitController::Reply::TerminateNow);
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(recorder.stops, 0);
    // No callback was left behind that a later take could set off.
    EXPECT_FALSE(recorder.onTerminationReady);
}

TEST_F(QuitFixture, RecordingTakeHoldsTheQuitUntilItsFileIsClosed)
{
    FakeTakeRecorder recorder;
    recorder.recording = true;

    EXPECT_EQ(quit.requestQuit(), QuitController::Reply::TerminateLater);
    EXPECT_TRUE(quit.isWaiting());
    EXPECT_EQ(recorder.stops, 1);
    EXPECT_EQ(terminations, 0);

    // Repeated quits while waiting stop nothing twice and answer nothing yet.
    EXPECT_EQ(quit.requestQuit(), QuitController::Reply::TerminateLater);
    EXPECT_EQ(recorder.stops, 1);
    EXPECT_EQ(terminations, 0);

    // The callback runs inside finishTake, so the count can be read on the next line without an
    // event loop.
    recorder.finishTake();
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(quit.isApproved());
    EXPECT_EQ(logMessages(),
              (QStringList{QStringLiteral("QUIT w trakcie REC: czekam na domknięcie pliku"),
                           QStringLiteral("QUIT plik domknięty, zamykam apkę")}));
}

TEST_F(QuitFixture, CallbackKeptAndCalledTwiceStillRepliesOnce)
{
    FakeTakeRecorder recorder;
    recorder.recording = true;
    quit.requestQuit();
    // A copy of its own, so that calling it twice does not depend on what the recorder does with
    // its member.
    const auto callback = recorder.onTerminationReady;
    ASSERT_TRUE(callback);
    callback();
    callback();
    EXPECT_EQ(terminations, 1);
}

TEST_F(QuitFixture, RecorderGoneMeansNoRecorder)
{
    {
        FakeTakeRecorder recorder;
        recorder.recording = true;
    }
    // The recorder signs off when it is destroyed, which keeps the controller from reaching a dead
    // object.
    EXPECT_EQ(TakeRecorder::current(), nullptr);
    EXPECT_EQ(quit.requestQuit(), QuitController::Reply::TerminateNow);
    EXPECT_EQ(terminations, 1);
}

TEST_F(QuitFixture, ATakeThatStartsOrFinishesHoldsTheQuitLikeARecordingOne)
{
    for (const char* state : {"starting", "finishing"}) {
        // A new controller for each state: one that has already approved a quit would answer
        // TerminateNow in the second round. The counter is reset for the same reason.
        QuitController q{[this] { ++terminations; }};
        terminations = 0;
        FakeTakeRecorder recorder;
        (std::string(state) == "starting" ? recorder.starting : recorder.finishing) = true;
        EXPECT_EQ(q.requestQuit(), QuitController::Reply::TerminateLater) << state;
        // A starting take is told to stop as soon as it has begun; a finishing one needs nothing.
        EXPECT_EQ(recorder.stops, 1) << state;
        EXPECT_EQ(terminations, 0) << state;
        recorder.finishTake();
        EXPECT_EQ(terminations, 1) << state;
    }
}

TEST_F(QuitFixture, TheExitCodeMayChangeWhileTheQuitWaits)
{
    int code = -1;
    // Reads the code when the quit happens, not when it was asked for, so the 0 set while waiting
    // wins over the earlier 1.
    QuitController q{[&] { code = q.exitCode(); }};
    FakeTakeRecorder recorder;
    recorder.recording = true;
    q.setExitCode(1);
    q.requestQuit();
    q.setExitCode(0);
    recorder.finishTake();
    EXPECT_EQ(code, 0);
}
