// The FFmpeg converter: a steady stream through one converter keeps its resampling state, so
// the output adds up to the input's duration; channel mixing, sample types, refused formats.
#include "Media/AudioConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {
using F = AudioStreamFormat;

// One block of a steady value 0.25 in format `f`.
std::vector<uint8_t> block(const F& f, int frames)
{
    // Sized as frames x channels x bytes per sample: 960 stereo Int16 frames take 3840 bytes. As
    // every sample is equal, the same bytes serve interleaved and planar layouts.
    std::vector<uint8_t> bytes(size_t(frames) * size_t(f.channels) * size_t(f.bytesPerSample()));
    for (size_t i = 0; i < size_t(frames) * size_t(f.channels); ++i) {
        if (f.sample == F::Sample::Float32) {
            const float v = 0.25f;
            std::memcpy(bytes.data() + i * 4, &v, 4);
        } else {
            // 8192 / 32768 = 0.25, the same level as the float branch, so one threshold fits every
            // case.
            const int16_t v = 8192;
            std::memcpy(bytes.data() + i * 2, &v, 2);
        }
    }
    return bytes;
}
} // namespace

TEST(FfmpegAudioConverter, StreamsBlocksWithoutLosingTime)
{
    struct Case {
        F from, to;
        int block;
    } cases[] = {
        {F::floatInterleaved(48000, 1), F::floatInterleaved(16000, 1), 1024},
        {F::floatInterleaved(44100, 2), F::floatInterleaved(16000, 1), 1024},
        {F::floatInterleaved(16000, 1), F::floatInterleaved(48000, 2), 4800},
        {F{48000, 2, F::Sample::Int16, false}, F::floatInterleaved(16000, 1), 960},
        {F{48000, 2, F::Sample::Float32, true}, F::floatInterleaved(16000, 1), 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.sampleRate << "x" << c.from.channels << (c.from.planar ? "p" : "")
                                        << " -> " << c.to.sampleRate << "x" << c.to.channels);
        // Made once per case, outside the block loop: a new converter for each block would lose
        // the frames held back at every boundary.
        auto converter = AudioConverter::make(c.from, c.to);
        ASSERT_TRUE(converter);
        EXPECT_EQ(converter->inputFormat(), c.from);
        EXPECT_EQ(converter->outputFormat(), c.to);
        const int64_t total = int64_t(c.from.sampleRate) * 2;
        int64_t produced = 0;
        double sum = 0;
        for (int64_t at = 0; at < total; at += c.block) {
            // The last block may be short: 96000 frames in blocks of 1024 leave 768, while blocks
            // of 960 divide evenly into 100.
            const int frames = int(std::min<int64_t>(c.block, total - at));
            const std::vector<uint8_t> in = block(c.from, frames);
            // The rates are floating point, so the ratio is not cut to zero when going down. 960
            // frames from 48 to 16 kHz give 320 + 16 = 336; the spare 16 take frames carried over
            // from earlier blocks.
            const int capacity = int(c.to.sampleRate / c.from.sampleRate * frames) + 16;
            std::vector<float> out(size_t(capacity) * size_t(c.to.channels));
            const int got = converter->convert(in.data(), frames, out.data(), capacity);
            // A negative result means failure and zero is allowed. The upper bound also keeps the
            // summing loop below inside `out`.
            ASSERT_GE(got, 0);
            ASSERT_LE(got, capacity);
            produced += got;
            for (int i = 0; i < got * c.to.channels; ++i)
                sum += out[size_t(i)];
        }
        // The loss allowed is for the whole stream, not per block: 64 frames at 16 kHz are 4 ms of
        // the two seconds.
        const int64_t expected = int64_t(c.to.sampleRate) * 2;
        // Only the resampler's short delay is still inside it.
        EXPECT_NEAR(double(produced), double(expected), 64);
        // The mean is taken over frames times channels, so a stereo output with one silent channel
        // would fall to about 0.125 and fail.
        EXPECT_GT(sum / double(produced * c.to.channels), 0.2);
    }
}

TEST(FfmpegAudioConverter, RefusesUnusableFormats)
{
    EXPECT_FALSE(AudioConverter::make(F::floatInterleaved(0, 1), F::floatInterleaved(16000, 1)));
    EXPECT_FALSE(AudioConverter::make(F::floatInterleaved(48000, 0), F::floatInterleaved(16000, 1)));
    EXPECT_FALSE(AudioConverter::make(F::floatInterleaved(48000, 1), F::floatInterleaved(16000.5, 1)));
    // The number of channels has an upper limit too, and 65 is beyond it.
    EXPECT_FALSE(AudioConverter::make(F::floatInterleaved(48000, 1), F::floatInterleaved(16000, 65)));
    auto converter = AudioConverter::make(F::floatInterleaved(48000, 1), F::floatInterleaved(16000, 1));
    ASSERT_TRUE(converter);
    float out[16];
    // A refused call returns -1, which a caller can tell from 0, a call that merely produced
    // nothing.
    EXPECT_EQ(converter->convert(nullptr, 1024, out, 16), -1);
}
