#pragma once
// Reads the sound of a local recording (.wav, .m4a, .mov, ...) block by block in its
// processing format: float samples, one channel, at the file's own rate unless asked otherwise.
#include "PcmBuffer.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class AudioFileReader {
public:
    virtual ~AudioFileReader() = default;

    // False (with a reason in `error`) when the file cannot be opened or holds no sound.
    virtual bool open(const QString& path, QString* error = nullptr) = 0;
    virtual PcmFormat processingFormat() const = 0;
    // Frames the file holds, as its container states it (a read may still end earlier).
    virtual int64_t length() const = 0;
    // Frames handed out so far.
    virtual int64_t framePosition() const = 0;
    // Fills `buffer` (which must be in the processing format) with up to `frames` frames,
    // never more than its capacity; 0 frames at the end of the sound. False on a decoding error.
    virtual bool read(PcmBuffer& buffer, int frames, QString* error = nullptr) = 0;

    using Factory = std::function<std::unique_ptr<AudioFileReader>()>;
    // The FFmpeg reader; `sampleRate` 0 keeps the file's own rate.
    static std::unique_ptr<AudioFileReader> make(double sampleRate = 0);
};
