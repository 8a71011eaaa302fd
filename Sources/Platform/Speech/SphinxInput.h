#pragma once
// The audio side of one decoding stream: converts buffers of any format to the decoder's
// 16 kHz mono samples and counts the stream's time. Used on the decoder's queue only.
#include "PcmResampler.h"
#include "SphinxDecoder.h"

class SphinxInput {
public:
    SphinxInput()
        : resampler_(PcmFormat{SampleFormat::Int16, double(SphinxDecoder::kSampleRate), 1, true})
    {
    }
    // Decodes one buffer; returns the number of 16 kHz samples it gave.
    int feed(SphinxDecoder& decoder, const PcmBuffer& buffer)
    {
        return pass(decoder, resampler_.convert(buffer));
    }
    int flush(SphinxDecoder& decoder) { return pass(decoder, resampler_.flush()); }
    qint64 samples() const { return samples_; }
    double seconds() const { return double(samples_) / SphinxDecoder::kSampleRate; }

private:
    int pass(SphinxDecoder& decoder, const PcmBuffer& b)
    {
        if (b.isEmpty())
            return 0;
        decoder.process(reinterpret_cast<const int16_t*>(b.data()), b.frameLength());
        samples_ += b.frameLength();
        return b.frameLength();
    }
    PcmResampler resampler_;
    qint64 samples_ = 0;
};
