/*
 * Streams generated sine waves through a PcmResampler and checks the format, length and loudness
 * of what comes out, and how many converters it made on the way. The first test sends about a
 * second of sound in blocks and then flushes, because the length only adds up once the tail is
 * included. The second changes the input format on a live resampler.
 */
#include "Speech/PcmResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A sine in the given format, every channel the same.
PcmBuffer sine(const PcmFormat& f, int frames, double hz, double amplitude, int phase0 = 0)
{
    PcmBuffer b(f, frames);
    for (int i = 0; i < frames; ++i) {
        // phase0 counts frames already played, so block k, starting at k * 1024, carries on the
        // wave where the last block stopped. Restarting at zero would put a jump at the block
        // edges and disturb the loudness.
        const double v = amplitude * std::sin(2 * M_PI * hz * (i + phase0) / f.sampleRate);
        for (int c = 0; c < f.channels; ++c) {
            // With two channels and 1024 frames, frame 5 of channel 1 is at index 11 when
            // interleaved and at 1029 when planar.
            const size_t idx = f.interleaved ? size_t(i) * f.channels + c : size_t(c) * frames + i;
            if (f.sampleFormat == SampleFormat::Float32)
                reinterpret_cast<float*>(b.data())[idx] = float(v);
            else
                reinterpret_cast<int16_t*>(b.data())[idx] = int16_t(std::lround(v * 32767));
        }
    }
    return b;
}

// The vector must be longer than skip, as the unsigned difference is the divisor.
double rmsInt16(const std::vector<int16_t>& s, size_t skip)
{
    double sum = 0;
    for (size_t i = skip; i < s.size(); ++i)
        sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(s.size() - skip)) / 32767.0;
}

struct Case {
    const char* name;
    PcmFormat in;
};

} // namespace

// Every source format the audio path may hand over comes out as 16 kHz mono with the length
// and the loudness kept.
TEST(PcmResampler, ConvertsAnyFormatToDecoderFormat)
{
    const Case cases[] = {
        {"48k float stereo planar", {SampleFormat::Float32, 48000, 2, false}},
        {"44.1k float mono", {SampleFormat::Float32, 44100, 1, true}},
        {"8k int16 mono", {SampleFormat::Int16, 8000, 1, true}},
        {"16k int16 stereo interleaved", {SampleFormat::Int16, 16000, 2, true}},
    };
    const PcmFormat out{SampleFormat::Int16, 16000, 1, true};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PcmResampler r(out);
        std::vector<int16_t> got;
        const int block = 1024;
        const int blocks = int(c.in.sampleRate) / block; // about one second
        for (int k = 0; k < blocks; ++k) {
            PcmBuffer o = r.convert(sine(c.in, block, 300, 0.5, k * block));
            EXPECT_EQ(o.format(), out);
            const auto* p = reinterpret_cast<const int16_t*>(o.data());
            got.insert(got.end(), p, p + o.frameLength());
        }
        PcmBuffer tail = r.flush();
        const auto* p = reinterpret_cast<const int16_t*>(tail.data());
        got.insert(got.end(), p, p + tail.frameLength());
        // For 48 kHz, 46 whole blocks are 47104 frames, so about 15701 are expected at 16 kHz.
        const double expected = double(blocks) * block / c.in.sampleRate * 16000;
        EXPECT_NEAR(double(got.size()), expected, 40);
        // A sine of amplitude 0.5 has an RMS of about 0.354. The first 200 samples, 12.5 ms, are
        // left out so that the converter's start does not count.
        EXPECT_NEAR(rmsInt16(got, 200), 0.5 / std::sqrt(2.0), 0.02);
        EXPECT_EQ(r.convertersMade(), 1);
    }
}

TEST(PcmResampler, NewConverterOnlyWhenTheIncomingFormatChanges)
{
    PcmResampler r(PcmFormat{SampleFormat::Int16, 16000, 1, true});
    const PcmFormat a{SampleFormat::Float32, 48000, 1, true};
    const PcmFormat b{SampleFormat::Float32, 44100, 1, true};
    r.convert(sine(a, 1024, 200, 0.1));
    r.convert(sine(a, 1024, 200, 0.1));
    EXPECT_EQ(r.convertersMade(), 1);
    r.convert(sine(b, 1024, 200, 0.1));
    // The count runs over the resampler's whole life, so the second format makes it 2.
    EXPECT_EQ(r.convertersMade(), 2);
    // A buffer of no known format converts to nothing and breaks nothing.
    EXPECT_TRUE(r.convert(PcmBuffer(PcmFormat{}, 10)).isEmpty());
    EXPECT_FALSE(r.convert(sine(b, 1024, 200, 0.1)).isEmpty());
}
