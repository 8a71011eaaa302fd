#pragma once
// Changes the sample rate, channel count and sample type of a stream of blocks, keeping its
// state (and any resampling tail) from one block to the next.
#include "Media/AudioStreamFormat.h"

#include <functional>
#include <memory>

class AudioConverter {
public:
    virtual ~AudioConverter() = default;
    virtual AudioStreamFormat inputFormat() const = 0;
    virtual AudioStreamFormat outputFormat() const = 0;
    // Converts `frames` frames at `in` (in the input format) into at most `capacity` frames at
    // `out` (in the output format); what does not fit comes out with the next block. Returns
    // the frames written, or -1 on a conversion error.
    virtual int convert(const void* in, int frames, void* out, int capacity) = 0;

    using Factory = std::function<std::unique_ptr<AudioConverter>(AudioStreamFormat from, AudioStreamFormat to)>;
    // The FFmpeg converter; none when the formats cannot be converted.
    static std::unique_ptr<AudioConverter> make(AudioStreamFormat from, AudioStreamFormat to);
};
