#pragma once
// MovieWriter on FFmpeg: libswscale turns BGRA into BT.709 yuv420p (on a few threads), libx265
// (preset ultrafast, no B-frames, a closed GOP of fragmentSeconds, scene cuts off) encodes the
// picture tagged hvc1, libswresample and the native AAC encoder make the sound, and the mov
// muxer writes with frag_keyframe+empty_moov+default_base_moof.
#include "Media/MovieWriter.h"

#include <memory>

class FfmpegMovieWriter : public MovieWriter {
public:
    // Frames waiting for the encoder before the writer answers "not ready"; a few more are
    // taken, for the frames the processing queue already had in hand.
    static constexpr int kVideoQueue = 6;
    static constexpr int kVideoQueueHard = kVideoQueue + 3;
    static constexpr int kAudioQueue = 64;
    static constexpr int kAudioQueueHard = kAudioQueue * 2;
    static constexpr int kPoolFrames = kVideoQueueHard + 2;
    // Video times are kept in ticks of 1/90000 s.
    static constexpr int kVideoTimescale = 90000;

    static std::unique_ptr<FfmpegMovieWriter> open(const MovieSettings& settings, MovieWriterError* error);
    ~FfmpegMovieWriter() override;
    FfmpegMovieWriter(const FfmpegMovieWriter&) = delete;
    FfmpegMovieWriter& operator=(const FfmpegMovieWriter&) = delete;

    const MovieSettings& settings() const override;
    Status status() const override;
    std::optional<MovieWriterError> error() const override;
    bool startWriting() override;
    bool isReadyForMoreVideo() const override;
    bool isReadyForMoreAudio() const override;
    bool appendVideo(const cv::Mat& bgra, double seconds) override;
    bool appendAudio(const PcmView& block, double seconds) override;
    cv::Mat makeFrame() override;
    void markVideoFinished() override;
    void markAudioFinished() override;
    void finishWriting(std::function<void()> done) override;
    void cancelWriting() override;

    struct Impl;

private:
    explicit FfmpegMovieWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};
