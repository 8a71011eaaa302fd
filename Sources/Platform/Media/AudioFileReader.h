#pragma once
// Reads the sound of a local recording (.wav, .m4a, .mov, ...) block by block in its
// processing format: float samples, one channel, at the file's own rate unless asked otherwise.
#include "Media/AudioStreamFormat.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class AudioFileReader {
public:
    virtual ~AudioFileReader() = default;

    // False (with a reason in `error`) when the file cannot be opened or holds no sound.
    virtual bool open(const QString& path, QString* error = nullptr) = 0;
    // Float32, interleaved, one channel; invalid until open() succeeded.
    virtual AudioStreamFormat processingFormat() const = 0;
    // Frames the file holds, as far as is known (a read may still end earlier).
    virtual int64_t length() const = 0;
    // Frames handed out so far.
    virtual int64_t framePosition() const = 0;
    // Writes up to `maxFrames` frames to `out`; the number written, 0 at the end of the sound,
    // -1 (with a reason in `error`) on a decoding error.
    virtual int read(float* out, int maxFrames, QString* error = nullptr) = 0;

    // While `*flag` is true, an open() or read() under way gives up as soon as it can (a damaged
    // or endless file can keep the demuxer busy for minutes). Set before open(); the flag must
    // outlive the reader, and may be set from any thread.
    virtual void setInterruptFlag(const std::atomic<bool>* flag) { (void)flag; }

    using Factory = std::function<std::unique_ptr<AudioFileReader>()>;
    // The FFmpeg reader; `sampleRate` 0 keeps the file's own rate.
    static std::unique_ptr<AudioFileReader> make(double sampleRate = 0);
};
