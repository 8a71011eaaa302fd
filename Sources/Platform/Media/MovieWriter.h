#pragma once
// Writes one take: HEVC pictures and AAC sound in a fragmented QuickTime movie, so that a file
// cut short (the program killed mid-take) still plays up to its last whole fragment.
//
// Threads: any thread may create a writer. The recorder calls it from its capture queue and its
// processing queue; appendVideo() and makeFrame() may come from both at once and are ordered
// inside. Nothing here waits for the encoder: appended frames and sound queue for the writer's
// own encoding thread, and the ready-for-more questions say whether that queue has room.
// finishWriting()'s completion runs on the encoding thread. cancelWriting() and the destructor
// wait for that thread to stop.
#include "Audio/PcmView.h"

#include <QString>

#include <opencv2/core.hpp>

#include <functional>
#include <memory>
#include <optional>

struct MovieSettings {
    QString path;
    // The picture: every appended frame is BGRA of exactly this size.
    int width = 1920;
    int height = 1080;
    int videoBitRate = 16'000'000;
    // The rate the source is expected to deliver: rate control and the keyframe spacing use it.
    int frameRate = 25;
    // A keyframe, and with it a new fragment, every this many seconds of frames.
    int fragmentSeconds = 5;
    // The sound as stored, whatever rate and channels the appended blocks have.
    int audioSampleRate = 48000;
    int audioChannels = 1;
    int audioBitRate = 128'000;
};

struct MovieWriterError {
    QString message; // for the user, in Polish, naming what failed, with FFmpeg's reason appended
    QString detail;  // for the log, in English
};

class MovieWriter {
public:
    // The numbers are the ones the log lines print.
    enum class Status { unknown = 0, writing = 1, completed = 2, failed = 3, cancelled = 4 };

    // A writer dropped while writing ends its file as finishWriting() would (waiting for that),
    // so the take is kept; one never started removes its empty file.
    virtual ~MovieWriter() = default;

    virtual const MovieSettings& settings() const = 0;
    virtual Status status() const = 0;
    // Set once the writer failed; kept after finishing.
    virtual std::optional<MovieWriterError> error() const = 0;

    // Begins the file with its timeline at time zero. False (status failed, error set) when the
    // file cannot be begun; a second call does nothing and answers whether it is writing.
    virtual bool startWriting() = 0;

    virtual bool isReadyForMoreVideo() const = 0;
    virtual bool isReadyForMoreAudio() const = 0;

    // Queues a BGRA (CV_8UC4) frame of the output size for take time `seconds` (the frame is
    // shared, not copied: it must not be written afterwards). False when not writing, after
    // markVideoFinished(), for another size or type, when the queue is far over full, and for a
    // time not after the last accepted frame's: that frame is only dropped and the writer goes
    // on, since a picture out of time order would otherwise break the whole file.
    virtual bool appendVideo(const cv::Mat& bgra, double seconds) = 0;

    // Queues a block of sound of any rate, channel count and sample type for take time
    // `seconds` (copied). Sound is laid on one unbroken track: the time from zero to the first
    // block and gaps between blocks are filled with silence, and a block that overlaps what is
    // already written loses its overlapping start. Jitter below 10 ms is taken as no gap. False
    // when not writing, after markAudioFinished(), for a block it cannot read or when the queue
    // is far over full.
    virtual bool appendAudio(const PcmView& block, double seconds) = 0;

    // A frame of the output size to draw into and append, taken from a small pool; it returns
    // to the pool once the writer has encoded it. Empty when every frame of the pool is in use.
    virtual cv::Mat makeFrame() = 0;

    virtual void markVideoFinished() = 0;
    virtual void markAudioFinished() = 0;
    // Encodes what is queued, ends the file and then calls `done` once (on the encoding thread).
    // Afterwards the status is completed, or failed with the error set.
    virtual void finishWriting(std::function<void()> done) = 0;
    // Stops at once, drops what is queued and removes the file; the status becomes cancelled.
    virtual void cancelWriting() = 0;

    using Factory = std::function<std::unique_ptr<MovieWriter>(const MovieSettings&, MovieWriterError*)>;
    // The FFmpeg writer (mov muxer, libx265, native AAC). Creating it opens the encoders and
    // creates the file, refusing to replace one that exists; none, with the error, on failure.
    static std::unique_ptr<MovieWriter> create(const MovieSettings& settings, MovieWriterError* error);
};
