/*
 * Plays a recording to its consumer in timed blocks: begin opens the file, step delivers one block
 * and schedules itself through wait, tail adds the closing pause and end reports once. The step
 * being waited for is kept in next_, so a cancellation can run it early. Cancelling sets an atomic
 * flag, then has wake run on the object's own thread, where the timer and next_ are used.
 */
#include "Following/ReplayReading.h"

#include "Base/SyncLog.h"

#include <QMetaObject>
#include <QThread>

ReplayReading::ReplayReading(Clock& clock, std::unique_ptr<AudioFileReader> reader, QString path, Hooks hooks,
                             QObject* parent)
    : QObject(parent)
    , clock_(clock)
    , reader_(std::move(reader))
    , path_(std::move(path))
    , hooks_(std::move(hooks))
{
    // A cancel (a stop, the quit) also ends an open or a read that would not return for long.
    if (reader_)
        reader_->setInterruptFlag(&cancelled_);
}

ReplayReading::~ReplayReading()
{
    if (timer_)
        clock_.cancel(timer_);
}

double ReplayReading::pauseAfter(int frames, double sampleRate)
{
    // 4,800 frames at 48,000 Hz last 0.1 s, so the pause is 0.05 s; an unusable rate gives no
    // pause.
    return sampleRate > 0 ? double(frames) / sampleRate * kPaceFactor : 0;
}

void ReplayReading::start()
{
    QMetaObject::invokeMethod(this, [this] { begin(); });
}

void ReplayReading::cancel()
{
    if (cancelled_.exchange(true))
        return;
    // An interrupted wait ends at once; the steps then see the cancellation.
    QMetaObject::invokeMethod(this, [this] { wake(); });
}

void ReplayReading::begin()
{
    if (started_)
        return;
    started_ = true;
    QString why = QStringLiteral("no reader");
    if (!reader_ || !reader_->open(path_, &why)) {
        SyncLog::log(
            QStringLiteral("REPLAY cannot open file %1: %2").arg(SyncLog::sanitized(path_), SyncLog::sanitized(why)));
        end();
        return;
    }
    step();
}

void ReplayReading::step()
{
    if (cancelled_.load() || reader_->framePosition() >= reader_->length()) {
        tail();
        return;
    }
    const AudioStreamFormat format = reader_->processingFormat();
    // Only mono is delivered; any other layout ends the reading through the tail.
    if (!format.isValid() || format.channels != 1) {
        tail();
        return;
    }
    block_.resize(kFramesPerRead);
    const int frames = reader_->read(block_.data(), kFramesPerRead);
    if (frames <= 0) {
        tail();
        return;
    }
    if (hooks_.deliver)
        hooks_.deliver(block_.data(), frames, format.sampleRate);
    wait(pauseAfter(frames, format.sampleRate), &ReplayReading::step);
}

void ReplayReading::tail()
{
    if (cancelled_.load()) {
        end();
        return;
    }
    wait(kTailSeconds, &ReplayReading::end);
}

void ReplayReading::wait(double seconds, void (ReplayReading::*next)())
{
    if (cancelled_.load()) {
        (this->*next)();
        return;
    }
    next_ = next;
    timer_ = clock_.after(seconds, this, [this] {
        timer_ = 0;
        // next_ is cleared before the call because the step may wait again and set a new one.
        auto next = next_;
        next_ = nullptr;
        if (next)
            (this->*next)();
    });
}

void ReplayReading::wake()
{
    if (!next_)
        return; // not waiting: the running step sees the flag itself
    if (timer_)
        clock_.cancel(timer_);
    timer_ = 0;
    auto next = next_;
    next_ = nullptr;
    (this->*next)();
}

void ReplayReading::end()
{
    if (finished_.exchange(true))
        return;
    // The reader is released before the end is reported, so the receiver finds it already gone.
    reader_.reset();
    if (hooks_.finished)
        hooks_.finished();
}
