#pragma once
// A look at one block of PCM audio, as the engine's tap hands it on: no copy. The memory belongs
// to whoever delivers the block and is valid only during that call, so metering on the audio
// thread allocates nothing; whoever keeps the audio copies it.
#include <QtGlobal>

struct PcmView {
    enum class SampleType { Float32, Int16, Other };

    SampleType sampleType = SampleType::Float32;
    double sampleRate = 0;
    int channels = 0;
    // Interleaved: frameLength × channels samples, frame after frame. Planar: one block of
    // frameLength samples per channel, channel 0 first.
    bool interleaved = true;
    qint64 frameLength = 0;
    const void* data = nullptr;

    // `frames` mono float samples at `rate`, the shape of a microphone's tap and of a replay.
    static PcmView monoFloat(const float* samples, qint64 frames, double rate = 48000)
    {
        PcmView v;
        v.sampleRate = rate;
        v.channels = 1;
        v.frameLength = frames;
        v.data = samples;
        return v;
    }

    // Distance in samples between two consecutive samples of one channel.
    int stride() const { return interleaved ? channels : 1; }
    // First sample of channel `c` (typed by sampleType).
    const void* channelStart(int c) const
    {
        const int bytes = sampleType == SampleType::Int16 ? 2 : 4;
        const qint64 offset = interleaved ? qint64(c) : qint64(c) * frameLength;
        return static_cast<const char*>(data) + offset * bytes;
    }
};
