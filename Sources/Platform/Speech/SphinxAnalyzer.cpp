/*
 * Runs live transcription sessions on pooled decoders and answers the analyzer's questions about
 * locales and formats. A session borrows a decoder in start() and does its decoding as jobs on
 * that decoder's queue: feed() copies a block, onAudio() decodes it and cuts the stream into
 * stretches, and deliver() hands out volatile and final results. finalizeAndFinish() or cancel()
 * closes the session, and finish() returns the decoder. The caller's thread and the queue share
 * only the two atomics and what callbackMutex_ guards; the stretch state belongs to the queue.
 */
#include "Speech/SphinxAnalyzer.h"

#include "Speech/SphinxInput.h"

#include <atomic>
#include <mutex>

namespace {

// Each queued job holds a shared_ptr to the session, so the session outlives its jobs and must
// itself be owned by a shared_ptr.
class SphinxAnalyzerSession final : public SpeechAnalyzerSession,
                                    public std::enable_shared_from_this<SphinxAnalyzerSession> {
public:
    SphinxAnalyzerSession(SphinxDecoderPool& pool, SphinxModel model, bool useAdapter, SpeechAnalyzerOptions options,
                          SpeechAnalyzerHandlers handlers)
        : pool_(pool)
        , model_(std::move(model))
        , useAdapter_(useAdapter)
        , options_(std::move(options))
        , handlers_(std::move(handlers))
    {
    }

    ~SphinxAnalyzerSession() override
    {
        // Dropped without finishing: give the decoder back (no job of this session is left);
        // the next user ends the open utterance.
        if (decoder_ && !finished_)
            pool_.release(decoder_);
    }

    void start(std::function<void(std::optional<QString>)> started) override
    {
        if (decoder_) {
            if (started)
                started(std::nullopt);
            return;
        }
        // Acquired here rather than in the job, so that a cancel() or finalizeAndFinish() right
        // after start() already finds a decoder and queues its own job behind the load.
        decoder_ = pool_.acquire();
        auto self = shared_from_this();
        SphinxScriptAdapter adapter = pool_.scriptAdapter();
        decoder_->queue().async([self, adapter, started] {
            QString error;
            const SphinxContext context{self->options_.contextualText, self->options_.contextualStrings,
                                        self->options_.contextualPosition};
            // The last argument is a guess that the adapter will give a script to follow, which
            // spares loading the big dictionary. adapt() reloads the model if the guess was wrong.
            if (!self->decoder_->load(self->model_, &error, self->useAdapter_ && adapter && !context.isEmpty())) {
                self->finish();
                if (started)
                    started(error);
                return;
            }
            // adapt() does nothing while an utterance is open, and startUtterance() would carry on
            // the old one, so a leftover utterance has to end first.
            if (self->decoder_->inUtterance())
                self->decoder_->endUtterance(0);
            self->decoder_->adapt(context, self->useAdapter_, adapter);
            self->decoder_->startUtterance();
            // Set only once the utterance is open: audio fed before this point is dropped, not
            // kept for later.
            self->accepting_ = true;
            if (started)
                started(std::nullopt);
        });
    }

    void feed(const PcmView& buffer) override
    {
        if (!accepting_ || closed_)
            return;
        // The job runs after this call has returned, so it takes its own copy of the samples.
        SpeechAudio audio = SpeechAudio::copyOf(buffer);
        if (audio.isEmpty())
            return;
        auto self = shared_from_this();
        decoder_->queue().async([self, audio] { self->onAudio(audio); });
    }

    void finalizeAndFinish(std::function<void()> done) override
    {
        // The exchange lets only the first of finalizeAndFinish() and cancel() queue the ending; a
        // later call finds closed_ set and answers at once.
        if (!decoder_ || closed_.exchange(true)) {
            if (done)
                done();
            return;
        }
        auto self = shared_from_this();
        decoder_->queue().async([self, done] {
            if (!self->finished_) {
                // The order matters: the converter's last samples must reach the utterance while
                // it is open, endStretch() then delivers its final text, and only then may the
                // decoder go. Calling done last means the final result comes before it.
                self->input_.flush(*self->decoder_);
                self->endStretch();
                self->finish();
            }
            if (done)
                done();
        });
    }

    void cancel() override
    {
        {
            // Set before closed_ is looked at, so cancelling after finalizeAndFinish() still
            // silences results that its job has yet to deliver. Taking the lock also waits for a
            // handler running on the decoder queue.
            std::lock_guard lock(callbackMutex_);
            cancelled_ = true;
        }
        if (!decoder_ || closed_.exchange(true))
            return;
        auto self = shared_from_this();
        decoder_->queue().async([self] {
            if (self->finished_)
                return;
            self->decoder_->endUtterance(0);
            self->finish();
        });
    }

private:
    void onAudio(const SpeechAudio& buffer)
    {
        // A block can land behind the ending when feed() made its check just before closed_ was
        // set. The decoder may serve another session by then and must not be touched.
        if (finished_)
            return;
        const int fed = input_.feed(*decoder_, buffer);
        const bool speaking = decoder_->inSpeech();
        // The whole block counts as speech or not by the decoder's state after it: 1600 samples
        // while speaking add 0.1 s.
        stretchSpeech_ += speaking ? double(fed) / SphinxDecoder::kSampleRate : 0;
        // The decoder heard the stretch end, or a pause in a long one: it is final, the next one
        // starts fresh.
        if (decoder_->utteranceOver(heardSpeech_, stretchSpeech_)) {
            // Must run before stretchStart_ moves, because the final result is timed from the old
            // start.
            endStretch();
            decoder_->startUtterance();
            stretchStart_ = input_.seconds();
            stretchSpeech_ = 0;
            heardSpeech_ = false;
            return;
        }
        heardSpeech_ = heardSpeech_ || speaking;
        // Paced by stream time, not by the clock: after a look at 2.0 s, a block ending at 2.05 s
        // is passed over and one ending at 2.15 s is looked at.
        if (options_.reportVolatileResults && input_.seconds() - lastLook_ >= 0.1) {
            lastLook_ = input_.seconds();
            const SphinxHypothesis h = decoder_->hypothesis(stretchStart_);
            if (!h.text.isEmpty() && h.text != lastVolatile_) {
                lastVolatile_ = h.text;
                deliver(TranscriptionResult{h.text, false, stretchStart_, input_.seconds() - stretchStart_});
            }
        }
    }

    void endStretch()
    {
        const SphinxHypothesis h = decoder_->endUtterance(stretchStart_);
        // Forgotten with the stretch, so that a next one beginning with the same words is reported
        // again.
        lastVolatile_.clear();
        if (!h.text.isEmpty())
            deliver(TranscriptionResult{h.text, true, stretchStart_, input_.seconds() - stretchStart_});
    }

    void finish()
    {
        if (finished_)
            return;
        finished_ = true;
        closed_ = true;
        // Released last and only once: the pool may give the decoder to another session
        // immediately, and a second release would mark it free under that session.
        pool_.release(decoder_);
    }

    void deliver(const TranscriptionResult& r)
    {
        // Held during the handler call, so once cancel() has returned to another thread no result
        // follows. The mutex is recursive because the handler may itself call cancel() on this
        // thread.
        std::lock_guard lock(callbackMutex_);
        if (!cancelled_ && handlers_.onResult)
            handlers_.onResult(r);
    }

    SphinxDecoderPool& pool_;
    SphinxModel model_;
    bool useAdapter_;
    SpeechAnalyzerOptions options_;
    SpeechAnalyzerHandlers handlers_;
    SphinxDecoder* decoder_ = nullptr; // set on the caller's thread by start()

    std::recursive_mutex callbackMutex_;
    bool cancelled_ = false;
    std::atomic<bool> accepting_{false};
    std::atomic<bool> closed_{false};

    // Decoder queue only.
    bool finished_ = false;
    bool heardSpeech_ = false;
    SphinxInput input_;
    // Start of the current stretch in stream seconds; it is also the offset that turns the
    // decoder's word times into stream times.
    double stretchStart_ = 0;
    double stretchSpeech_ = 0;
    double lastLook_ = 0;
    QString lastVolatile_;
};

} // namespace

SphinxAnalyzer::SphinxAnalyzer(QString locale, SphinxDecoderPool& pool)
    : locale_(std::move(locale))
    , pool_(pool)
{
}

QStringList SphinxAnalyzer::served() const
{
    return SphinxModel::fromSettings().usable() ? QStringList{locale_} : QStringList{};
}

void SphinxAnalyzer::supportedLocales(std::function<void(QStringList)> answer)
{
    if (answer)
        answer(served());
}

void SphinxAnalyzer::installedLocales(std::function<void(QStringList)> answer)
{
    if (answer)
        answer(served());
}

// A null request without an error means the locale is ready to use; a null request with a message
// means it cannot be served.
void SphinxAnalyzer::assetInstallationRequest(
    const QString& locale,
    std::function<void(std::shared_ptr<AssetInstallationRequest>, std::optional<QString>)> answer)
{
    if (!answer)
        return;
    // Models are folders the user supplies; there is never anything to download.
    if (locale == locale_ && SphinxModel::fromSettings().usable())
        answer(nullptr, std::nullopt);
    else
        answer(nullptr, QStringLiteral("No speech model for %1").arg(locale));
}

void SphinxAnalyzer::bestAudioFormat(const QString& locale,
                                     std::function<void(std::optional<AudioStreamFormat>)> answer)
{
    if (!answer)
        return;
    // A preference rather than a demand, since SphinxInput converts other formats. The model
    // folder plays no part in the answer.
    if (locale == locale_)
        answer(SphinxInput::decoderFormat());
    else
        answer(std::nullopt);
}

// Model and pronunciation are fixed here for the session's life. An unusable model is not refused
// at this point: it comes back as the error of start().
std::shared_ptr<SpeechAnalyzerSession> SphinxAnalyzer::makeSession(const QString& locale,
                                                                   const SpeechAnalyzerOptions& options,
                                                                   SpeechAnalyzerHandlers handlers)
{
    Q_UNUSED(locale);
    const bool useAdapter = sphinxPronunciationFromSettings() == SphinxPronunciation::LetterToSound;
    return std::make_shared<SphinxAnalyzerSession>(pool_, SphinxModel::fromSettings(), useAdapter, options,
                                                   std::move(handlers));
}
