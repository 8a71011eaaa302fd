/*
 * Takes one speech session from availability check to final text. Control runs through prepare,
 * start, repeated feed and stop: start opens nothing unless prepare was called, and feed drops
 * buffers until the analyzer has started and its format is known. Results come back separately
 * through onResult, which builds the running text. Analyzer callbacks hold the instance weakly and
 * lock it when they run, since they can arrive after it is gone. Two mutexes split the state:
 * mutex_ covers session, format, converter and progress timer, textMutex_ the text, so a result
 * never waits for an audio conversion.
 */
#include "Following/ModernTranscriber.h"

#include "Base/SyncLog.h"
#include "Speech/SpeechAudio.h"

#include <QObject>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Locales compare by their BCP-47 identifier, whatever separator or case the platform uses.
QString bcp47(const QString& identifier) { return QString(identifier).replace(u'_', u'-').toLower(); }

bool containsLocale(const QStringList& list, const QString& locale)
{
    // Both sides are normalised, so an installed "pl_PL" becomes "pl-pl" and matches a wanted
    // "pl-PL".
    const QString wanted = bcp47(locale);
    for (const QString& l : list)
        if (bcp47(l) == wanted)
            return true;
    return false;
}

// A list of strings as the log has always shown it: ["pl-PL", "en-US"].
QString listText(const QStringList& list)
{
    QStringList quoted;
    for (const QString& s : list)
        quoted << u'"' + SyncLog::sanitized(s) + u'"';
    return u'[' + quoted.join(QStringLiteral(", ")) + u']';
}
} // namespace

// The constructor is private, so make_shared cannot reach it. Ownership by a shared pointer is
// required: prepare, start and stop call weak_from_this(), which yields an empty pointer without
// one, and their callbacks would then do nothing.
std::shared_ptr<ModernTranscriber> ModernTranscriber::make(SpeechAnalyzer& analyzer, Clock& clock,
                                                           AudioConverter::Factory converters)
{
    return std::shared_ptr<ModernTranscriber>(new ModernTranscriber(analyzer, clock, std::move(converters)));
}

ModernTranscriber::ModernTranscriber(SpeechAnalyzer& analyzer, Clock& clock, AudioConverter::Factory converters)
    : analyzer_(analyzer)
    , clock_(clock)
    , makeConverter_(std::move(converters))
    , timerContext_(new QObject)
{
}

ModernTranscriber::~ModernTranscriber()
{
    // The poll captures the request and the progress callback, not this instance, so nothing in it
    // notices the destruction; it has to be cancelled here.
    stopProgress();
    // The poll's context may live on another thread; it goes with its timers.
    timerContext_->deleteLater();
}

// Frames scaled by the rate ratio, rounded down, plus 16 spare. For example 1024 frames from 44100
// Hz to 16000 Hz give 371.5, so 371 + 16 = 387. A rate or frame count of zero or less gives 0,
// which feed() takes as a reason to drop the buffer.
int ModernTranscriber::outputCapacity(double analyzerRate, double bufferRate, int frames)
{
    if (bufferRate <= 0 || analyzerRate <= 0 || frames <= 0)
        return 0;
    return int(std::floor(analyzerRate / bufferRate * double(frames))) + 16;
}

void ModernTranscriber::stopProgress()
{
    std::lock_guard lock(mutex_);
    // Zero means no timer, so a second call, such as the destructor's after a finished download,
    // does nothing.
    if (progressTimer_) {
        clock_.cancel(progressTimer_);
        progressTimer_ = 0;
    }
}

// A chain of asynchronous questions: supported locales, installed locales, installation request,
// download. Each step either ends the chain through `done` or asks the next question. If the
// instance goes away during the first three, `done` is not called; once the download has begun,
// its completion calls `done` even without the instance.
void ModernTranscriber::prepare(std::function<void(double)> progress, PrepareDone done)
{
    transcriber_ = true;
    std::weak_ptr<ModernTranscriber> weak = weak_from_this();
    analyzer_.supportedLocales([weak, progress, done](QStringList supported) {
        auto self = weak.lock();
        if (!self)
            return;
        if (!containsLocale(supported, kLocale)) {
            SyncLog::log(QStringLiteral("MODERN locale pl-PL unsupported (supported: ") + listText(supported) + u')');
            done(false, std::nullopt);
            return;
        }
        self->analyzer_.installedLocales([weak, progress, done](QStringList installed) {
            auto self = weak.lock();
            if (!self)
                return;
            if (containsLocale(installed, kLocale)) {
                done(true, std::nullopt);
                return;
            }
            SyncLog::log(QStringLiteral("MODERN model download start"));
            self->analyzer_.assetInstallationRequest(
                kLocale,
                [weak, progress, done](std::shared_ptr<AssetInstallationRequest> request,
                                       std::optional<QString> error) {
                    auto self = weak.lock();
                    if (!self)
                        return;
                    if (error) {
                        done(false, error);
                        return;
                    }
                    // Neither an error nor a request means there is nothing left to download, so
                    // the model counts as ready.
                    if (!request) {
                        SyncLog::log(QStringLiteral("MODERN model download done"));
                        done(true, std::nullopt);
                        return;
                    }
                    if (progress)
                        progress(request->fractionCompleted());
                    {
                        // The timer is registered before the download starts, so the completion
                        // finds an id to cancel. The other way round, a download that finished at
                        // once would leave the poll running. The lock is needed because the
                        // completion may come on another thread.
                        std::lock_guard lock(self->mutex_);
                        self->progressTimer_
                            = self->clock_.every(kProgressPollSeconds, self->timerContext_, [request, progress] {
                                  if (progress)
                                      progress(request->fractionCompleted());
                              });
                    }
                    // The completion captures the request although it does not use it, which keeps
                    // the request alive for as long as the completion is held.
                    request->downloadAndInstall([weak, done, request](std::optional<QString> error) {
                        if (auto self = weak.lock())
                            self->stopProgress();
                        if (error) {
                            done(false, error);
                            return;
                        }
                        SyncLog::log(QStringLiteral("MODERN model download done"));
                        done(true, std::nullopt);
                    });
                });
        });
    });
}

void ModernTranscriber::start(std::function<void(std::optional<QString>)> done)
{
    if (!transcriber_) {
        if (done)
            done(std::nullopt);
        return;
    }
    std::weak_ptr<ModernTranscriber> weak = weak_from_this();
    SpeechAnalyzerOptions options;
    options.reportVolatileResults = true;
    options.contextualText = contextualText;
    options.contextualStrings = contextualStrings;
    options.contextualPosition = contextualPosition;
    SpeechAnalyzerHandlers handlers;
    // The handlers hold the instance weakly, so a session kept in session_ cannot in turn keep its
    // owner alive.
    handlers.onResult = [weak](const TranscriptionResult& r) {
        if (auto self = weak.lock())
            self->onResult(r);
    };
    // An error among the results is only logged: the session stays as it is and `done` is not
    // told.
    handlers.onError = [weak](const QString& description) {
        if (weak.expired())
            return;
        SyncLog::log(QStringLiteral("MODERN results error: ") + description);
    };
    auto session = analyzer_.makeSession(kLocale, options, std::move(handlers));
    {
        // The session is stored before it has started, so a stop() arriving meanwhile finds it and
        // can finish it. Audio is still refused, because inputOpen_ stays false until the start
        // succeeds.
        std::lock_guard lock(mutex_);
        session_ = session;
    }
    analyzer_.bestAudioFormat(kLocale, [weak, session, done](std::optional<AudioStreamFormat> format) {
        auto self = weak.lock();
        if (!self)
            return;
        {
            // The format is in place before the session starts, so by the time the input opens
            // feed() knows what to convert to.
            std::lock_guard lock(self->mutex_);
            self->format_ = format;
        }
        if (!session) {
            if (done)
                done(QStringLiteral("no analyzer session"));
            return;
        }
        session->start([weak, done](std::optional<QString> error) {
            auto self = weak.lock();
            if (!self)
                return;
            if (error) {
                if (done)
                    done(error);
                return;
            }
            double rate = 0;
            {
                std::lock_guard lock(self->mutex_);
                // Stopped while starting: the input stays closed.
                if (self->session_)
                    self->inputOpen_ = true;
                // Without a format the log shows 0 Hz, and feed() goes on dropping buffers even
                // though the input is open.
                rate = self->format_ ? self->format_->sampleRate : 0;
            }
            SyncLog::log(QStringLiteral("MODERN analyzer started fmt=") + SyncLog::number(rate) + QStringLiteral("Hz"));
            if (done)
                done(std::nullopt);
        });
    });
}

// A final result is appended for good; a volatile one is only shown after the finals and replaced
// by the next result. With "Ala ma" final, a volatile "ko" reports "Ala ma ko" and stores nothing;
// the final "kota" then stores and reports "Ala ma kota".
void ModernTranscriber::onResult(const TranscriptionResult& result)
{
    QString text;
    {
        std::lock_guard lock(textMutex_);
        if (resultsCancelled_)
            return;
        const QString& t = result.text;
        if (result.isFinal) {
            if (!finalized_.isEmpty())
                finalized_ += u' ';
            finalized_ += t;
            text = finalized_;
        } else {
            text = finalized_.isEmpty() ? t : finalized_ + u' ' + t;
        }
    }
    // Called after the lock is released, so a receiver may call finalized() without deadlocking on
    // the non-recursive mutex.
    if (onText)
        onText(text);
}

void ModernTranscriber::feed(const PcmView& buffer)
{
    const std::optional<AudioStreamFormat> incoming = SpeechAudio::formatOf(buffer);
    // Held through the conversion and the hand-over, so stop() cannot drop the converter or the
    // session in the middle of a buffer.
    std::lock_guard lock(mutex_);
    if (!format_ || !inputOpen_ || !session_ || !buffer.data || buffer.frameLength <= 0)
        return;
    const AudioStreamFormat target = *format_;
    if (!incoming)
        return;
    // A planar block of one channel is the same as an interleaved one.
    AudioStreamFormat wanted = target;
    if (wanted.channels == 1)
        wanted.planar = false;
    if (*incoming == wanted) {
        session_->feed(buffer);
        return;
    }
    // One converter per incoming format: a steady stream makes it once and keeps its state.
    if (!converter_ || !(converterInput_ == *incoming)) {
        // If no converter can be made the buffer is dropped, and converter_ stays null, so the
        // next buffer tries again. Only successes are counted.
        converter_ = makeConverter_ ? makeConverter_(*incoming, target) : nullptr;
        converterInput_ = *incoming;
        if (!converter_)
            return;
        ++convertersMade_;
    }
    // Clamped to 16,777,216 frames before narrowing to int.
    const int frames = int(std::min<qint64>(buffer.frameLength, 1 << 24));
    const int capacity = outputCapacity(target.sampleRate, incoming->sampleRate, frames);
    if (capacity <= 0)
        return;
    // Bytes for the full capacity over all channels: 387 frames of one 4-byte channel take 1548.
    converted_.resize(size_t(capacity) * size_t(target.channels) * size_t(target.bytesPerSample()));
    const int got = converter_->convert(buffer.data, frames, converted_.data(), capacity);
    if (got <= 0)
        return;
    if (target.planar && target.channels > 1 && got < capacity) {
        // The planes were laid out for the full capacity; close the gaps.
        const size_t plane = size_t(target.bytesPerSample());
        // With two 4-byte channels, capacity 387 and 371 frames produced, the second plane moves
        // from byte 1548 down to byte 1484. Source and target may overlap, hence memmove, and
        // going upwards never overwrites a plane that has yet to move.
        for (int c = 1; c < target.channels; ++c)
            std::memmove(converted_.data() + size_t(c) * size_t(got) * plane,
                         converted_.data() + size_t(c) * size_t(capacity) * plane, size_t(got) * plane);
    }
    session_->feed(SpeechAudio::viewOf(target, got, converted_.data()));
}

void ModernTranscriber::stop(std::function<void()> done)
{
    std::shared_ptr<SpeechAnalyzerSession> session;
    {
        std::lock_guard lock(mutex_);
        // Closing the input first stops feed() from adding audio while the analyzer finishes.
        // session_ stays set until then, and results arriving meanwhile still extend the text.
        inputOpen_ = false;
        session = session_;
    }
    if (!session) {
        if (done)
            done();
        return;
    }
    std::weak_ptr<ModernTranscriber> weak = weak_from_this();
    session->finalizeAndFinish([weak, session, done] {
        if (auto self = weak.lock()) {
            {
                std::lock_guard lock(self->textMutex_);
                // Set before the session is dropped and cancelled, so whatever the cancellation
                // still delivers is ignored. The two locks are taken one after the other, never
                // nested.
                self->resultsCancelled_ = true;
            }
            std::lock_guard lock(self->mutex_);
            self->session_.reset();
            self->converter_.reset();
        }
        // Uses the captured session, so it is cancelled even when the instance is already gone.
        session->cancel();
        if (done)
            done();
    });
}

bool ModernTranscriber::acceptsAudio() const
{
    std::lock_guard lock(mutex_);
    // The same three conditions feed() checks before it looks at the buffer.
    return inputOpen_ && session_ && format_;
}

QString ModernTranscriber::finalized() const
{
    std::lock_guard lock(textMutex_);
    return finalized_;
}

int ModernTranscriber::convertersMade() const
{
    std::lock_guard lock(mutex_);
    return convertersMade_;
}
