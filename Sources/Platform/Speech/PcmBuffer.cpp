/*
 * Allocates zero-filled PCM blocks, fills them from raw sample arrays, and locates or shortens
 * their channel planes. Plane offsets are computed from the current frame count, so the bytes and
 * the count have to change together.
 */
#include "PcmBuffer.h"

#include <algorithm>
#include <cstring>

// A negative frame or channel count gives no bytes; frames_ is declared before bytes_, so the
// clamped count is ready for the size.
PcmBuffer::PcmBuffer(const PcmFormat& format, int frames)
    : format_(format)
    , frames_(std::max(0, frames))
    , bytes_(qsizetype(frames_) * std::max(0, format.channels) * format.bytesPerSample(), '\0')
{
}

PcmBuffer PcmBuffer::fromFloat(const float* samples, int frames, double sampleRate, int channels)
{
    PcmBuffer b(PcmFormat{SampleFormat::Float32, sampleRate, channels, true}, frames);
    // Null samples leave the full length as silence.
    if (frames > 0 && samples)
        std::memcpy(b.data(), samples, size_t(b.byteSize()));
    return b;
}

PcmBuffer PcmBuffer::fromInt16(const int16_t* samples, int frames, double sampleRate, int channels)
{
    PcmBuffer b(PcmFormat{SampleFormat::Int16, sampleRate, channels, true}, frames);
    if (frames > 0 && samples)
        std::memcpy(b.data(), samples, size_t(b.byteSize()));
    return b;
}

const uint8_t* PcmBuffer::plane(int channel) const
{
    if (format_.interleaved || channel <= 0)
        return data();
    return data() + size_t(channel) * size_t(frames_) * size_t(format_.bytesPerSample());
}

void PcmBuffer::setFrameLength(int frames)
{
    // Only shrinking is possible: a larger count ends up as the current length.
    frames = std::clamp(frames, 0, frames_);
    if (frames == frames_)
        return;
    const int bps = format_.bytesPerSample();
    if (format_.interleaved || format_.channels <= 1) {
        bytes_.truncate(qsizetype(frames) * format_.channels * bps);
    } else {
        // Planes move closer together.
        QByteArray packed(qsizetype(frames) * format_.channels * bps, '\0');
        // plane() still uses the old frames_, so that is updated last. Stereo Int16 cut from 100
        // to 60 frames moves channel 1 from byte 200 to byte 120.
        for (int c = 0; c < format_.channels; ++c)
            std::memcpy(packed.data() + size_t(c) * frames * bps, plane(c), size_t(frames) * bps);
        bytes_ = packed;
    }
    frames_ = frames;
}
