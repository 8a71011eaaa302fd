/*
 * Checks how a take's length is written as minutes and seconds, and that one toggle call either
 * starts or stops a take depending on the recorder's state.
 */
#include "Recorder/TakeRecorder.h"

#include "Wersum/ShellFakes.h"

#include <gtest/gtest.h>

TEST(TakeRecorderTest, TimeStringCountsWholeMinutesWithoutLimit)
{
    // Minutes don't roll over into hours, so 4503 s reads 75:03, while seconds keep two digits.
    const struct {
        int seconds;
        const char* shown;
    } cases[] = {{0, "0:00"}, {9, "0:09"}, {59, "0:59"}, {60, "1:00"}, {75 * 60 + 3, "75:03"}, {3600, "60:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(TakeRecorder::timeString(c.seconds), QString::fromLatin1(c.shown)) << c.seconds;

    FakeTakeRecorder recorder{false};
    recorder.setRecordingSeconds(125);
    EXPECT_EQ(recorder.timeString(), QStringLiteral("2:05"));
}

TEST(TakeRecorderTest, ToggleStopsARecordingOrStartingTakeAndStartsOtherwise)
{
    const struct {
        bool recording, starting;
        const char* call;
    } cases[] = {{false, false, "start"}, {true, false, "stop"}, {false, true, "stop"}};
    for (const auto& c : cases) {
        FakeTakeRecorder recorder{false};
        recorder.recording = c.recording;
        recorder.starting = c.starting;
        recorder.toggle(QStringLiteral("mic-2"));
        // Comparing the whole list proves a single call. A take that is still starting counts as
        // running, so toggling stops it instead of starting another.
        EXPECT_EQ(recorder.calls, QStringList{QString::fromLatin1(c.call)}) << c.recording << c.starting;
        if (recorder.starts == 1)
            EXPECT_EQ(recorder.startMic, QStringLiteral("mic-2"));
    }
}
