#pragma once
// The audio side of one decoding stream: converts blocks of any format to the decoder's 16 kHz
// mono samples (one converter per incoming format, kept while the format stays), gives them a
// noise floor (NoiseFloor) and counts the stream's time. Used on the decoder's queue only.
#include "Media/AudioConverter.h"
#include "Speech/SpeechAudio.h"
#include "Speech/SphinxDecoder.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

// A faint, steady noise floor under the speech, 40 dB below its loudest 10-ms frames (a level
// that follows the speaker, falling by 1 dB a second). The acoustic model was trained on recorded
// speech, which always has a room and a microphone under it; audio much cleaner than that (a
// noise-gated microphone, a cleaned recording, synthesised speech) throws the decoder's noise
// estimate and feature normalisation off, and it misses or confuses about one word in four.
// Audio with a floor of its own is left all but unchanged. The noise is the same on every run.
class NoiseFloor {
public:
    static constexpr double kBelowSpeechDb = 40.0;
    static constexpr double kFallDbPerSecond = 1.0;
    static constexpr int kFrame = 160; // 10 ms at 16 kHz

    void apply(int16_t* samples, int count)
    {
        static const double below = std::pow(10.0, -kBelowSpeechDb / 20.0);
        static const double fall = std::pow(10.0, -kFallDbPerSecond / 20.0 / 100.0);
        for (int at = 0; at < count; at += kFrame) {
            const int n = std::min(kFrame, count - at);
            double energy = 0;
            for (int i = 0; i < n; ++i)
                energy += double(samples[at + i]) * samples[at + i];
            loud_ = std::max(loud_ * fall, std::sqrt(energy / n));
            // uniform noise of this amplitude has the floor's RMS
            const double amplitude = loud_ * below * std::sqrt(3.0);
            for (int i = 0; i < n; ++i) {
                seed_ = seed_ * 1664525u + 1013904223u;
                const double u = double(seed_ >> 8) / double(1 << 23) - 1.0;
                samples[at + i] = int16_t(std::clamp(std::lround(samples[at + i] + u * amplitude), -32768L, 32767L));
            }
        }
    }

private:
    double loud_ = 0;
    quint32 seed_ = 1;
};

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
        floor_.apply(out_.data(), n);
        decoder.process(out_.data(), n);
        samples_ += n;
        return n;
    }
    std::unique_ptr<AudioConverter> converter_;
    std::vector<int16_t> out_;
    NoiseFloor floor_;
    qint64 samples_ = 0;
};
