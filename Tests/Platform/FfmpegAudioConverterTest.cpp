// The FFmpeg converter: a steady stream through one converter keeps its resampling state,
// so the output adds up to the input's duration; channel mixing; formats it refuses.
#include "Media/AudioConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// Feeds two seconds of a constant 0.25 through one converter per case, block by block, and adds up
// what comes out. At 48 kHz that is 96000 frames: 93 blocks of 1024 and a last one of 768. The
// output buffer holds the converted length plus 16 spare frames, 341 + 16 = 357 for a full block
// at 16 kHz. Losing a single frame per block would already miss the 64-frame tolerance, and a mean
// above 0.2 rules out silent or halved channels.
TEST(FfmpegAudioConverter, StreamsBlocksWithoutLosingTime)
{
    struct Case {
        PcmFormat from, to;
        int block;
    } cases[] = {
        {{48000, 1}, {16000, 1}, 1024},
        {{44100, 2}, {16000, 1}, 1024},
        {{16000, 1}, {48000, 2}, 4800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.sampleRate << "x" << c.from.channels << " -> " << c.to.sampleRate << "x"
                                        << c.to.channels);
        auto converter = AudioConverter::make(c.from, c.to);
        ASSERT_TRUE(converter);
        EXPECT_EQ(converter->inputFormat(), c.from);
        EXPECT_EQ(converter->outputFormat(), c.to);
        const int64_t total = int64_t(c.from.sampleRate) * 2;
        int64_t produced = 0;
        double sum = 0;
        for (int64_t at = 0; at < total; at += c.block) {
            PcmBuffer in(c.from, c.block);
            in.setFrameLength(int(std::min<int64_t>(c.block, total - at)));
            for (int i = 0; i < in.frameLength() * c.from.channels; ++i)
                in.data()[i] = 0.25f;
            const int capacity = int(c.to.sampleRate / c.from.sampleRate * in.frameLength()) + 16;
            PcmBuffer out(c.to, capacity);
            ASSERT_TRUE(converter->convert(in, out));
            produced += out.frameLength();
            for (int i = 0; i < out.frameLength() * c.to.channels; ++i)
                sum += out.data()[i];
        }
        const int64_t expected = int64_t(c.to.sampleRate) * 2;
        // Only the resampler's short delay is still inside it.
        EXPECT_NEAR(double(produced), double(expected), 64);
        EXPECT_GT(sum / double(produced * c.to.channels), 0.2);
    }
}

TEST(FfmpegAudioConverter, RefusesUnusableFormatsAndMismatchedBuffers)
{
    EXPECT_FALSE(AudioConverter::make({0, 1}, {16000, 1}));
    EXPECT_FALSE(AudioConverter::make({48000, 0}, {16000, 1}));
    // A rate with a fraction is refused, though the format can hold one.
    EXPECT_FALSE(AudioConverter::make({48000, 1}, {16000.5, 1}));
    auto converter = AudioConverter::make({48000, 1}, {16000, 1});
    ASSERT_TRUE(converter);
    // The buffer's rate differs from the converter's 48000. The output has room for 400 frames,
    // more than 1024 input frames would need at either rate (about 341 or 372), so lack of space
    // cannot be the cause of the refusal.
    PcmBuffer in({44100, 1}, 1024);
    in.setFrameLength(1024);
    PcmBuffer out({16000, 1}, 400);
    EXPECT_FALSE(converter->convert(in, out));
}
