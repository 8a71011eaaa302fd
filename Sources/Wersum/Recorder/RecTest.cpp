#include "Recorder/RecTest.h"

#include "App/CommandLine.h"
#include "Base/Clock.h"
#include "Base/SyncLog.h"
#include "Recorder/TakeRecorder.h"

#include <utility>

RecTest::RecTest(Clock& clock, TakeRecorder& recorder, std::function<void(int)> quit, QObject* parent)
    : QObject(parent)
    , clock_(clock)
    , recorder_(&recorder)
    , quit_(std::move(quit))
{
    connect(&recorder, &TakeRecorder::takeFinished, this, [this](const QUrl& movie) {
        if (!stopped_)
            return;
        saved_ = !movie.isEmpty();
        // A quit already asked for waits for this report: it now carries the real outcome.
        if (quitAsked_)
            quit_(exitCode());
    });
}

void RecTest::run(qint64 seconds, const std::optional<QString>& micUID)
{
    seconds_ = seconds;
    if (seconds_ < 0 || seconds_ > kMaxSeconds) {
        // Such a wait cannot be counted; the test records for the default time instead.
        SyncLog::log(QStringLiteral("RECTEST czas poza zakresem: %1 s, nagrywam %2 s")
                         .arg(seconds_)
                         .arg(CommandLine::kRecTestDefaultSeconds));
        seconds_ = CommandLine::kRecTestDefaultSeconds;
    }
    recorder_->setScriptTitle(QStringLiteral("rectest"));
    SyncLog::log(QStringLiteral("RECTEST start %1s").arg(seconds_));
    // The take is timed from the moment it records, not from the poll that sees it: a test take
    // of 3 s is a movie of 3 s. The polls bound the wait for a take that never starts.
    connect(recorder_.data(), &TakeRecorder::isRecordingChanged, this, [this] {
        if (recorder_ && recorder_->isRecording())
            record();
    });
    recorder_->start(micUID);
    if (recorder_->isRecording())
        record();
    else if (!recording_)
        pollTimer_ = clock_.after(1.0, this, [this] { poll(1); });
}

void RecTest::poll(int done)
{
    pollTimer_.reset();
    if (!recorder_ || recording_)
        return;
    if (recorder_->isRecording()) {
        record();
        return;
    }
    if (done >= kMaxPolls) {
        SyncLog::log(QStringLiteral("RECTEST: nagranie nie ruszyło w 120 s (status: ") + recorder_->status()
                     + QStringLiteral("), zamykam"));
        quit_(1);
        return;
    }
    pollTimer_ = clock_.after(1.0, this, [this, done] { poll(done + 1); });
}

void RecTest::record()
{
    if (recording_)
        return;
    recording_ = true;
    if (pollTimer_)
        clock_.cancel(*std::exchange(pollTimer_, std::nullopt));
    clock_.after(double(seconds_), this, [this] {
        stopped_ = true;
        if (recorder_)
            recorder_->stop();
        clock_.after(kTailWait, this, [this] {
            SyncLog::log(QStringLiteral("RECTEST done, zamykam"));
            quitAsked_ = true;
            quit_(exitCode());
        });
    });
}
