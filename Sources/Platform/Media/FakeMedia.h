#pragma once
// Scriptable stand-ins for the file reader and the converter, for tests.
#include "Media/AudioConverter.h"
#include "Media/AudioFileReader.h"

#include <algorithm>
#include <cmath>
#include <memory>

// A "file" of `frames` frames whose samples count up (frame i holds i), so a test can see
// which part of the sound reached the recogniser.
class FakeAudioFileReader : public AudioFileReader {
public:
    struct Script {
        double sampleRate = 48000;
        int64_t frames = 48000;
        bool failOpen = false;
        int64_t failReadAt = -1;   // a read starting at or after this frame fails
        int64_t statedLength = -1; // what length() claims; -1 = the truth
    };
    explicit FakeAudioFileReader(Script script)
        : script_(script)
    {
    }

    bool open(const QString& path, QString* error = nullptr) override
    {
        openedPath = path;
        if (script_.failOpen) {
            if (error)
                *error = QStringLiteral("cannot open");
            return false;
        }
        opened_ = true;
        return true;
    }
    AudioStreamFormat processingFormat() const override
    {
        return opened_ ? AudioStreamFormat::floatInterleaved(script_.sampleRate, 1) : AudioStreamFormat{};
    }
    int64_t length() const override { return script_.statedLength >= 0 ? script_.statedLength : script_.frames; }
    int64_t framePosition() const override { return position_; }
    int read(float* out, int maxFrames, QString* error = nullptr) override
    {
        ++reads;
        if (script_.failReadAt >= 0 && position_ >= script_.failReadAt) {
            if (error)
                *error = QStringLiteral("read error");
            return -1;
        }
        const int n = int(std::clamp<int64_t>(std::min<int64_t>(maxFrames, script_.frames - position_), 0, maxFrames));
        for (int i = 0; i < n; ++i)
            out[i] = float(position_ + i);
        position_ += n;
        return n;
    }

    QString openedPath;
    int reads = 0;

private:
    Script script_;
    bool opened_ = false;
    int64_t position_ = 0;
};

// Float, interleaved: keeps every frame it can (nearest earlier input frame, first channel)
// and counts what it was asked to do.
class FakeAudioConverter : public AudioConverter {
public:
    FakeAudioConverter(AudioStreamFormat from, AudioStreamFormat to)
        : from_(from)
        , to_(to)
    {
    }
    AudioStreamFormat inputFormat() const override { return from_; }
    AudioStreamFormat outputFormat() const override { return to_; }
    int convert(const void* in, int frames, void* out, int capacity) override
    {
        ++conversions;
        lastCapacity = capacity;
        if (failNext) {
            failNext = false;
            return -1;
        }
        const auto* src = static_cast<const float*>(in);
        auto* dst = static_cast<float*>(out);
        const double ratio = to_.sampleRate / from_.sampleRate;
        const int n = std::min(capacity, int(std::floor(frames * ratio)));
        for (int i = 0; i < n; ++i) {
            const int f = std::min(frames - 1, int(i / ratio));
            for (int c = 0; c < to_.channels; ++c)
                dst[size_t(i) * size_t(to_.channels) + size_t(c)] = src[size_t(f) * size_t(from_.channels)];
        }
        return n;
    }

    int conversions = 0;
    int lastCapacity = 0;
    bool failNext = false;

private:
    AudioStreamFormat from_;
    AudioStreamFormat to_;
};
