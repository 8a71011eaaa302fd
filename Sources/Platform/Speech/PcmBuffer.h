#pragma once
// One block of PCM audio in whatever format its source delivers (a microphone stream, a camera's
// sound, a file). Recognition requests accept any of these; the recogniser converts them itself.
#include <QByteArray>

#include <cstdint>

enum class SampleFormat { Float32, Int16 };

struct PcmFormat {
    SampleFormat sampleFormat = SampleFormat::Float32;
    double sampleRate = 0;
    int channels = 0;
    // Interleaved frames, or one plane per channel one after another.
    bool interleaved = true;

    bool isValid() const { return sampleRate > 0 && channels > 0; }
    int bytesPerSample() const { return sampleFormat == SampleFormat::Float32 ? 4 : 2; }
    bool operator==(const PcmFormat&) const = default;
};

class PcmBuffer {
public:
    PcmBuffer() = default;
    // `frames` frames of silence.
    PcmBuffer(const PcmFormat& format, int frames);

    static PcmBuffer fromFloat(const float* samples, int frames, double sampleRate, int channels = 1);
    static PcmBuffer fromInt16(const int16_t* samples, int frames, double sampleRate, int channels = 1);

    const PcmFormat& format() const { return format_; }
    int frameLength() const { return frames_; }
    bool isEmpty() const { return frames_ == 0; }
    double duration() const { return format_.sampleRate > 0 ? frames_ / format_.sampleRate : 0; }

    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(bytes_.constData()); }
    uint8_t* data() { return reinterpret_cast<uint8_t*>(bytes_.data()); }
    int byteSize() const { return int(bytes_.size()); }
    // Start of one channel's plane (planar), or of the interleaved data (any channel).
    const uint8_t* plane(int channel) const;

    // Shrinks the buffer to its first `frames` frames (a converter filled less than its capacity).
    void setFrameLength(int frames);

private:
    PcmFormat format_;
    int frames_ = 0;
    QByteArray bytes_; // implicitly shared: copies across threads are cheap
};
