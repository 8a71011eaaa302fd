/*
 * Holds a block of interleaved float samples in storage sized once, at construction, from a frame
 * capacity and a channel count. A producer writes through data() and then calls setFrameLength()
 * to say how many frames are valid; the length starts at zero, so until then duration() is zero
 * too.
 */
#pragma once
// Uncompressed sound as it travels between the file reader, the converters and the
// recognisers: 32-bit float samples, channels interleaved.
#include <cstddef>
#include <vector>

struct PcmFormat {
    double sampleRate = 0;
    int channels = 0;

    bool isValid() const { return sampleRate > 0 && channels > 0; }
    bool operator==(const PcmFormat&) const = default;
};

class PcmBuffer {
public:
    PcmBuffer() = default;
    PcmBuffer(PcmFormat format, int frameCapacity)
        : format_(format)
        , capacity_(frameCapacity > 0 ? frameCapacity : 0)
        , samples_(size_t(capacity_) * size_t(format.channels > 0 ? format.channels : 0))
    {
    }

    const PcmFormat& format() const { return format_; }
    int frameCapacity() const { return capacity_; }
    int frameLength() const { return length_; }
    // Clamped to the capacity.
    void setFrameLength(int frames) { length_ = frames < 0 ? 0 : (frames > capacity_ ? capacity_ : frames); }
    double duration() const { return format_.sampleRate > 0 ? length_ / format_.sampleRate : 0; }

    float* data() { return samples_.data(); }
    const float* data() const { return samples_.data(); }
    // In stereo, frame 3 of channel 1 is element 3 * 2 + 1 = 7. Both arguments must lie within the
    // allocated storage.
    float sample(int frame, int channel = 0) const { return samples_[size_t(frame) * size_t(format_.channels) + size_t(channel)]; }

private:
    PcmFormat format_;
    int capacity_ = 0;
    int length_ = 0;
    std::vector<float> samples_;
};
