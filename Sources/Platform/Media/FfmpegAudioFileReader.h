#pragma once
// AudioFileReader on FFmpeg: libavformat opens the file (local files only), libavcodec decodes
// its first audio stream and libswresample turns it into mono float at the wanted rate.
#include "Media/AudioFileReader.h"

#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct SwrContext;
struct AVPacket;
struct AVFrame;

class FfmpegAudioFileReader : public AudioFileReader {
public:
    explicit FfmpegAudioFileReader(double sampleRate = 0);
    ~FfmpegAudioFileReader() override;
    FfmpegAudioFileReader(const FfmpegAudioFileReader&) = delete;
    FfmpegAudioFileReader& operator=(const FfmpegAudioFileReader&) = delete;

    bool open(const QString& path, QString* error = nullptr) override;
    AudioStreamFormat processingFormat() const override { return format_; }
    int64_t length() const override;
    int64_t framePosition() const override { return position_; }
    int read(float* out, int maxFrames, QString* error = nullptr) override;
    void setInterruptFlag(const std::atomic<bool>* flag) override { interrupt_ = flag; }

    // How much of a file is looked at to find its streams.
    static constexpr int64_t kProbeBytes = 1 << 20;
    static constexpr int64_t kAnalyzeMicroseconds = 5'000'000;

private:
    void close();
    // Decodes until `frames` converted frames wait in `pending_` or the sound ends.
    bool fill(int frames, QString* error);
    bool convertFrame(const AVFrame* frame, QString* error);
    static int interrupted(void* self);

    double wantedRate_;
    const std::atomic<bool>* interrupt_ = nullptr;
    AudioStreamFormat format_;
    int64_t length_ = 0;
    int64_t position_ = 0;
    AVFormatContext* fmt_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    SwrContext* swr_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int stream_ = -1;
    bool demuxEnded_ = false;
    bool decoderDrained_ = false;
    bool resamplerFlushed_ = false;
    std::vector<float> pending_;
    size_t pendingStart_ = 0;
};
