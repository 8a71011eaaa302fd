#pragma once
// Converts PCM buffers of any format into one target format (rate, channel count, sample type)
// with libswresample. The converter is kept while the incoming format stays the same, so a
// steady stream creates it once and the resampling tail carries over from buffer to buffer.
#include "PcmBuffer.h"

struct SwrContext;

class PcmResampler {
public:
    explicit PcmResampler(const PcmFormat& output);
    ~PcmResampler();
    PcmResampler(const PcmResampler&) = delete;
    PcmResampler& operator=(const PcmResampler&) = delete;

    const PcmFormat& outputFormat() const { return out_; }
    // Converts one buffer; an empty result when it cannot be converted (or nothing came out yet).
    PcmBuffer convert(const PcmBuffer& input);
    // Whatever the converter still holds (call at the end of a stream).
    PcmBuffer flush();
    // How many converters were made so far (a new one per change of the incoming format).
    int convertersMade() const { return made_; }

private:
    bool ensure(const PcmFormat& in);
    void reset();

    PcmFormat out_;
    PcmFormat in_;
    SwrContext* swr_ = nullptr;
    int made_ = 0;
};
