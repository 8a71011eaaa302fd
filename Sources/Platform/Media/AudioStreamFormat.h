#pragma once
// The shape of uncompressed sound handed to the readers and converters of this folder.
struct AudioStreamFormat {
    enum class Sample { Float32, Int16 };

    double sampleRate = 0;
    int channels = 0;
    Sample sample = Sample::Float32;
    // One block per channel, channel 0 first; otherwise frames interleaved.
    bool planar = false;

    bool isValid() const { return sampleRate > 0 && channels > 0; }
    int bytesPerSample() const { return sample == Sample::Float32 ? 4 : 2; }
    bool operator==(const AudioStreamFormat&) const = default;

    static AudioStreamFormat floatInterleaved(double rate, int channels)
    {
        return {rate, channels, Sample::Float32, false};
    }
};
