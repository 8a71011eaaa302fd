#include "Speech/SphinxRecognizer.h"

#include "Speech/SphinxInput.h"

#include <atomic>
#include <mutex>

namespace {

class SphinxRecognitionTask final : public RecognitionTask,
                                    public RecognitionAudioSink,
                                    public std::enable_shared_from_this<SphinxRecognitionTask> {
public:
    SphinxRecognitionTask(SphinxDecoderPool& pool, SphinxModel model, bool useAdapter, bool partials,
                          RecognitionHandler handler)
        : pool_(pool)
        , model_(std::move(model))
        , useAdapter_(useAdapter)
        , partials_(partials)
        , handler_(std::move(handler))
    {
    }

    ~SphinxRecognitionTask() override
    {
        // Dropped while still open (never ended nor cancelled): no job of this task is left, so
        // its decoder can go back to the pool; the next user ends the open utterance.
        if (decoder_ && !finished_)
            pool_.release(decoder_);
    }

    void begin(const std::shared_ptr<RecognitionRequest>& request)
    {
        request_ = request;
        decoder_ = pool_.acquire();
        auto self = shared_from_this();
        const SphinxContext context{request->contextualText, request->contextualStrings, request->contextualPosition};
        SphinxScriptAdapter adapter = pool_.scriptAdapter();
        decoder_->queue().async([self, context, adapter] { self->onStart(context, adapter); });
        request->attach(self);
    }

    void appendAudio(const SpeechAudio& buffer) override
    {
        if (closed_)
            return;
        auto self = shared_from_this();
        decoder_->queue().async([self, buffer] { self->onAudio(buffer); });
    }

    void endAudio() override
    {
        if (closed_)
            return;
        auto self = shared_from_this();
        decoder_->queue().async([self] { self->onEnd(); });
    }

    void cancel() override
    {
        {
            std::lock_guard lock(callbackMutex_); // waits for a handler call in progress
            cancelled_ = true;
        }
        if (closed_.exchange(true))
            return;
        auto self = shared_from_this();
        decoder_->queue().async([self] {
            if (self->finished_)
                return;
            self->decoder_->endUtterance(self->uttStart_);
            self->finish();
        });
    }

    bool isCancelled() const override { return cancelled_; }

private:
    // Everything below runs on the decoder's queue.
    void onStart(const SphinxContext& context, const SphinxScriptAdapter& adapter)
    {
        if (finished_)
            return;
        QString error;
        if (!decoder_->load(model_, &error, useAdapter_ && adapter && !context.isEmpty())) {
            fail(error);
            return;
        }
        if (decoder_->inUtterance())
            decoder_->endUtterance(0); // left open by a task that was dropped unfinished
        decoder_->adapt(context, useAdapter_, adapter);
        if (!decoder_->startUtterance())
            fail(QStringLiteral("Speech recognition could not start"));
    }

    void onAudio(const SpeechAudio& buffer)
    {
        if (finished_)
            return;
        const int fed = input_.feed(*decoder_, buffer);
        if (input_.seconds() >= SphinxRecognizer::kMaxRequestSeconds) {
            closed_ = true;
            input_.flush(*decoder_);
            end(decoder_->endUtterance(uttStart_));
            return;
        }
        // A request that follows a script runs as a row of short utterances, ended at pauses
        // (see SphinxDecoder::utteranceOver), so the partial text stays fresh. The result is
        // always the whole text of the request so far.
        const bool speaking = decoder_->inSpeech();
        uttSpeech_ += speaking ? double(fed) / SphinxDecoder::kSampleRate : 0;
        const bool utteranceOver = decoder_->utteranceOver(heardSpeech_, uttSpeech_);
        // Only script following cuts a request up: with the general model a long utterance keeps
        // its language-model context and its word times.
        if (decoder_->followsScript() && utteranceOver) {
            keep(decoder_->endUtterance(uttStart_));
            uttStart_ = input_.seconds();
            uttSpeech_ = 0;
            heardSpeech_ = false;
            if (!decoder_->startUtterance()) {
                closed_ = true;
                end({});
            }
            return;
        }
        heardSpeech_ = heardSpeech_ || speaking;
        if (partials_ && input_.seconds() - lastLook_ >= SphinxRecognizer::kPartialEverySeconds) {
            lastLook_ = input_.seconds();
            const SphinxHypothesis h = withDone(decoder_->hypothesis(uttStart_));
            if (!h.text.isEmpty() && h.text != lastText_) {
                lastText_ = h.text;
                deliver(RecognitionResult{h.text, h.segments, false}, std::nullopt);
            }
        }
    }

    void onEnd()
    {
        if (finished_)
            return;
        input_.flush(*decoder_);
        end(decoder_->endUtterance(uttStart_));
    }

    // The finished utterances of the request, then `current`.
    SphinxHypothesis withDone(const SphinxHypothesis& current) const
    {
        SphinxHypothesis h = done_;
        if (!current.text.isEmpty()) {
            h.text = h.text.isEmpty() ? current.text : h.text + u' ' + current.text;
            h.segments += current.segments;
        }
        return h;
    }

    void keep(const SphinxHypothesis& h) { done_ = withDone(h); }

    void end(const SphinxHypothesis& last)
    {
        const SphinxHypothesis h = withDone(last);
        if (h.text.isEmpty())
            deliver(std::nullopt, RecognitionError{QStringLiteral("No speech detected")});
        else
            deliver(RecognitionResult{h.text, h.segments, true}, std::nullopt);
        finish();
    }

    void fail(const QString& description)
    {
        deliver(std::nullopt, RecognitionError{description});
        finish();
    }

    void finish()
    {
        if (finished_)
            return;
        finished_ = true;
        closed_ = true;
        if (auto r = request_.lock())
            r->detach();
        pool_.release(decoder_);
    }

    void deliver(const std::optional<RecognitionResult>& result, const std::optional<RecognitionError>& error)
    {
        std::lock_guard lock(callbackMutex_);
        if (cancelled_ || !handler_)
            return;
        handler_(result, error);
    }

    SphinxDecoderPool& pool_;
    SphinxModel model_;
    bool useAdapter_;
    bool partials_;
    RecognitionHandler handler_;
    std::weak_ptr<RecognitionRequest> request_;
    SphinxDecoder* decoder_ = nullptr;

    std::recursive_mutex callbackMutex_; // a handler may cancel its own task
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> closed_{false}; // no more work is queued

    // Decoder queue only.
    bool finished_ = false;
    SphinxInput input_;
    double lastLook_ = 0;
    QString lastText_;
    SphinxHypothesis done_; // the request's finished utterances
    double uttStart_ = 0;   // stream time where the current utterance began
    double uttSpeech_ = 0;  // seconds of speech in it
    bool heardSpeech_ = false;
};

} // namespace

SphinxRecognizer::SphinxRecognizer(QString locale, SphinxDecoderPool& pool)
    : locale_(std::move(locale))
    , pool_(pool)
{
}

bool SphinxRecognizer::isAvailable() const { return SphinxModel::fromSettings().usable(); }

void SphinxRecognizer::requestAuthorization(std::function<void(SpeechAuthorization)> answer)
{
    if (answer)
        answer(SpeechAuthorization::Authorized);
}

std::shared_ptr<RecognitionTask> SphinxRecognizer::recognitionTask(std::shared_ptr<RecognitionRequest> request,
                                                                   RecognitionHandler handler)
{
    // Settings are read here, on the caller's (main) thread; the decoder only gets values.
    const bool useAdapter = sphinxPronunciationFromSettings() == SphinxPronunciation::LetterToSound;
    auto task = std::make_shared<SphinxRecognitionTask>(pool_, SphinxModel::fromSettings(), useAdapter,
                                                        request->shouldReportPartialResults, std::move(handler));
    task->begin(request);
    return task;
}

void SphinxRecognizer::prewarm()
{
    // With letter-to-sound pronunciations the decoders load lean: the session brings its words.
    pool_.prewarm(SphinxModel::fromSettings(), sphinxPronunciationFromSettings() == SphinxPronunciation::LetterToSound);
}
