/*
 * Holds the recorder's shared, non-virtual parts: a process-wide weak pointer to the last
 * registered instance, toggling, the time text, and weak links that read as null once the linked
 * object is destroyed.
 */
#include "Recorder/TakeRecorder.h"

#include "Following/SpeechSync.h"
#include "Script/TranscriptCollector.h"

#include <algorithm>

namespace {
QPointer<TakeRecorder>& currentRecorder()
{
    static QPointer<TakeRecorder> recorder;
    return recorder;
}
} // namespace

TakeRecorder::~TakeRecorder() = default;

TakeRecorder* TakeRecorder::current() { return currentRecorder().data(); }

void TakeRecorder::registerAsCurrent() { currentRecorder() = this; }

void TakeRecorder::toggle(const std::optional<QString>& micUID)
{
    // A take still starting counts as running, so a second press ends it.
    if (isRecording() || isStarting())
        stop();
    else
        start(micUID);
}

QString TakeRecorder::timeString() const { return timeString(recordingSeconds()); }

QString TakeRecorder::timeString(int seconds)
{
    // Negative counts show as 0:00; 75 gives 1:15 and 3605 gives 60:05.
    const int s = std::max(seconds, 0);
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

void TakeRecorder::setSpeechEngine(SpeechSync* engine) { speechEngine_ = engine; }

SpeechSync* TakeRecorder::speechEngine() const { return speechEngine_.data(); }

void TakeRecorder::setTranscript(TranscriptCollector* collector) { transcript_ = collector; }

TranscriptCollector* TakeRecorder::transcript() const { return transcript_.data(); }
