#pragma once
// The audio side of one decoding stream: converts blocks of any format to the decoder's 16 kHz
// mono samples (one converter per incoming format, kept while the format stays) and counts the
// stream's time. Used on the decoder's queue only.
#include "Media/AudioConverter.h"
#include "Speech/SpeechAudio.h"
#include "Speech/SphinxDecoder.h"

#include <memory>
#include <vector>

class SphinxInput {
public:
    static AudioStreamFormat decoderFormat()
    {
        return AudioStreamFormat{double(SphinxDecoder::kSampleRate), 1, AudioStreamFormat::Sample::Int16, false};
    }

    // Decodes one block; returns the number of 16 kHz samples it gave.
    int feed(SphinxDecoder& decoder, const SpeechAudio& audio)
    {
        if (audio.isEmpty())
            return 0;
        if (!converter_ || !(converter_->inputFormat() == audio.format)) {
            converter_ = AudioConverter::make(audio.format, decoderFormat());
        }
        if (!converter_)
            return 0;
        const int capacity = int(double(audio.frames) * SphinxDecoder::kSampleRate / audio.format.sampleRate) + 64;
        out_.resize(size_t(capacity));
        const int n = converter_->convert(audio.bytes.constData(), audio.frames, out_.data(), capacity);
        return pass(decoder, n);
    }
    // What the converter still holds (at the end of the stream).
    int flush(SphinxDecoder& decoder)
    {
        if (!converter_)
            return 0;
        out_.resize(1024);
        return pass(decoder, converter_->convert(nullptr, 0, out_.data(), int(out_.size())));
    }
    qint64 samples() const { return samples_; }
    double seconds() const { return double(samples_) / SphinxDecoder::kSampleRate; }

private:
    int pass(SphinxDecoder& decoder, int n)
    {
        if (n <= 0)
            return 0;
        decoder.process(out_.data(), n);
        samples_ += n;
        return n;
    }
    std::unique_ptr<AudioConverter> converter_;
    std::vector<int16_t> out_;
    qint64 samples_ = 0;
};
