#pragma once
// Changes the sample rate and channel count of a stream of buffers, keeping its state (and
// any resampling tail) from one buffer to the next.
#include "PcmBuffer.h"

#include <functional>
#include <memory>

class AudioConverter {
public:
    virtual ~AudioConverter() = default;
    virtual PcmFormat inputFormat() const = 0;
    virtual PcmFormat outputFormat() const = 0;
    // Converts the whole of `input` into `output` (which is in the output format), as far as
    // its capacity allows, and sets its frame length. False on a conversion error.
    virtual bool convert(const PcmBuffer& input, PcmBuffer& output) = 0;

    using Factory = std::function<std::unique_ptr<AudioConverter>(PcmFormat from, PcmFormat to)>;
    // The FFmpeg converter; none when the formats cannot be converted.
    static std::unique_ptr<AudioConverter> make(PcmFormat from, PcmFormat to);
};
