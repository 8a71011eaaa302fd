#pragma once
// AudioConverter on libswresample.
#include "AudioConverter.h"

struct SwrContext;

class FfmpegAudioConverter : public AudioConverter {
public:
    // Check `isValid()`: formats FFmpeg cannot handle leave it unusable.
    FfmpegAudioConverter(PcmFormat from, PcmFormat to);
    ~FfmpegAudioConverter() override;
    FfmpegAudioConverter(const FfmpegAudioConverter&) = delete;
    FfmpegAudioConverter& operator=(const FfmpegAudioConverter&) = delete;

    bool isValid() const { return swr_ != nullptr; }
    PcmFormat inputFormat() const override { return from_; }
    PcmFormat outputFormat() const override { return to_; }
    bool convert(const PcmBuffer& input, PcmBuffer& output) override;

private:
    PcmFormat from_;
    PcmFormat to_;
    SwrContext* swr_ = nullptr;
};
