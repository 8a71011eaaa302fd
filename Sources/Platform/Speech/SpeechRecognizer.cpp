/*
 * Passes audio blocks to the attached sink, or queues copies while there is none; one mutex guards
 * the queue, the sink and the end flag.
 */
#include "Speech/SpeechRecognizer.h"

// Sinks only queue work, so they are called under the lock: nothing overtakes the end of audio.
void RecognitionRequest::append(const PcmView& buffer)
{
    std::lock_guard lock(mutex_);
    if (ended_)
        return;
    SpeechAudio audio = SpeechAudio::copyOf(buffer);
    // Blocks without usable audio are dropped and not counted.
    if (audio.isEmpty())
        return;
    ++appended_;
    if (sink_)
        sink_->appendAudio(audio);
    else
        pending_.push_back(std::move(audio));
}

void RecognitionRequest::endAudio()
{
    std::lock_guard lock(mutex_);
    if (ended_)
        return;
    ended_ = true;
    if (sink_)
        sink_->endAudio();
}

bool RecognitionRequest::audioEnded() const
{
    std::lock_guard lock(mutex_);
    return ended_;
}

int RecognitionRequest::appendedCount() const
{
    std::lock_guard lock(mutex_);
    return appended_;
}

void RecognitionRequest::attach(std::shared_ptr<RecognitionAudioSink> sink)
{
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
    // Replayed under the lock, so a block appended meanwhile cannot get ahead of older ones.
    for (const SpeechAudio& b : pending_)
        sink_->appendAudio(b);
    pending_.clear();
    // The end may have come before any sink was there to hear it.
    if (ended_)
        sink_->endAudio();
}

void RecognitionRequest::detach()
{
    std::lock_guard lock(mutex_);
    // Later blocks queue again until the next attach.
    sink_.reset();
}
