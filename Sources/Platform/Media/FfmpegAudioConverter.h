/*
 * Declares the converter that owns one resampling context for its whole life, which is why it
 * cannot be copied: two owners would free the same context.
 */
#pragma once
// AudioConverter on libswresample.
#include "Media/AudioConverter.h"

struct SwrContext;

class FfmpegAudioConverter : public AudioConverter {
public:
    // Check `isValid()`: formats FFmpeg cannot handle leave it unusable.
    FfmpegAudioConverter(AudioStreamFormat from, AudioStreamFormat to);
    ~FfmpegAudioConverter() override;
    FfmpegAudioConverter(const FfmpegAudioConverter&) = delete;
    FfmpegAudioConverter& operator=(const FfmpegAudioConverter&) = delete;

    bool isValid() const { return swr_ != nullptr; }
    AudioStreamFormat inputFormat() const override { return from_; }
    AudioStreamFormat outputFormat() const override { return to_; }
    int convert(const void* in, int frames, void* out, int capacity) override;

private:
    AudioStreamFormat from_;
    AudioStreamFormat to_;
    // Null when the formats were refused or the setup failed; isValid() tests just this.
    SwrContext* swr_ = nullptr;
};
