#pragma once
// Scriptable stand-ins for the file reader and the converter, for tests.
#include "AudioConverter.h"
#include "AudioFileReader.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

// A "file" of `frames` frames whose samples count up (frame i holds i), so a test can see
// which part of the sound reached the recogniser.
class FakeAudioFileReader : public AudioFileReader {
public:
    struct Script {
        PcmFormat format{48000, 1};
        int64_t frames = 48000;
        bool failOpen = false;
        int64_t failReadAt = -1; // a read starting at or after this frame fails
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
    PcmFormat processingFormat() const override { return opened_ ? script_.format : PcmFormat{}; }
    int64_t length() const override { return script_.statedLength >= 0 ? script_.statedLength : script_.frames; }
    int64_t framePosition() const override { return position_; }
    bool read(PcmBuffer& buffer, int frames, QString* error = nullptr) override
    {
        buffer.setFrameLength(0);
        ++reads;
        if (script_.failReadAt >= 0 && position_ >= script_.failReadAt) {
            if (error)
                *error = QStringLiteral("read error");
            return false;
        }
        const int n = int(std::min<int64_t>({int64_t(frames), int64_t(buffer.frameCapacity()), script_.frames - position_}));
        const int ch = script_.format.channels;
        for (int i = 0; i < std::max(0, n); ++i)
            for (int c = 0; c < ch; ++c)
                buffer.data()[size_t(i) * size_t(ch) + size_t(c)] = float(position_ + i);
        buffer.setFrameLength(std::max(0, n));
        position_ += std::max(0, n);
        return true;
    }

    QString openedPath;
    int reads = 0;

private:
    Script script_;
    bool opened_ = false;
    int64_t position_ = 0;
};

// Keeps every frame it can (nearest earlier input frame, first channel) and counts what
// it was asked to do.
class FakeAudioConverter : public AudioConverter {
public:
    FakeAudioConverter(PcmFormat from, PcmFormat to)
        : from_(from)
        , to_(to)
    {
    }
    PcmFormat inputFormat() const override { return from_; }
    PcmFormat outputFormat() const override { return to_; }
    bool convert(const PcmBuffer& input, PcmBuffer& output) override
    {
        ++conversions;
        lastOutputCapacity = output.frameCapacity();
        if (failNext) {
            failNext = false;
            output.setFrameLength(0);
            return false;
        }
        const double ratio = to_.sampleRate / from_.sampleRate;
        const int n = std::min(output.frameCapacity(), int(std::floor(input.frameLength() * ratio)));
        for (int i = 0; i < n; ++i) {
            const int src = std::min(input.frameLength() - 1, int(i / ratio));
            for (int c = 0; c < to_.channels; ++c)
                output.data()[size_t(i) * size_t(to_.channels) + size_t(c)] = input.sample(src, 0);
        }
        output.setFrameLength(n);
        return true;
    }

    int conversions = 0;
    int lastOutputCapacity = 0;
    bool failNext = false;

private:
    PcmFormat from_;
    PcmFormat to_;
};
