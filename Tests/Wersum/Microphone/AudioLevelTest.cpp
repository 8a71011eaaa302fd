// The level formula and the shown level's fall.
#include "Microphone/AudioLevel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>
#include <vector>

namespace {
// Feeds synthetic signals with a known rms to AudioLevel and compares the result with the decibel
// formula worked out by hand. A test fills a vector, through wave() or directly, wraps it in a
// PcmView with mono() and passes the view to AudioLevel::level(). The view only points at the
// samples, so the vector has to outlive the call. The smoothing test needs no samples and works on
// plain numbers.
enum class Wave { Zeros, Square, Sine, Dc };

template <class T>
std::vector<T> wave(Wave w, double amplitude, int frames)
{
    std::vector<T> v(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        double x = 0;
        switch (w) {
        case Wave::Zeros:
            x = 0;
            break;
        case Wave::Square:
            // Alternating signs at full amplitude make the rms equal to the amplitude itself.
            x = (i % 2 ? -1 : 1) * amplitude;
            break;
        case Wave::Sine:
            // 441 Hz at 44100 frames a second is 100 frames a period, so 1024 frames hold 10.24
            // periods. The rms is therefore only close to amplitude / sqrt(2), which the tolerance
            // of the comparison allows for.
            x = amplitude * std::sin(2 * M_PI * 441.0 * i / 44100.0);
            break;
        case Wave::Dc:
            x = amplitude;
            break;
        }
        // Floating-point samples keep the value as it is, while integers are scaled and rounded:
        // 0.1 becomes 3277 and 1.0 becomes 32767.
        if constexpr (std::is_floating_point_v<T>)
            v[size_t(i)] = T(x);
        else
            v[size_t(i)] = T(std::lround(x * 32767));
    }
    return v;
}

PcmView mono(const void* data, qint64 frames, PcmView::SampleType type)
{
    PcmView b;
    b.sampleType = type;
    b.sampleRate = 44100;
    b.channels = 1;
    b.frameLength = frames;
    b.data = data;
    return b;
}

struct LevelCase {
    const char* what;
    Wave wave;
    double amplitude;
    bool int16;
    double expected;
};
} // namespace

TEST(AudioLevel, MapsRmsLinearlyInDecibelsFromMinus60ToFullScale)
{
    // A 0.1 sine: rms 0.0707, -23.0 dBFS, (60 - 23.0) / 60.
    const double sine01 = (60 + 20 * std::log10(0.1 / std::sqrt(2.0))) / 60;
    // A constant 0.01 is -40 dBFS, and (60 - 40) / 60 gives 1/3. At 0.001, or -60 dBFS, the scale
    // reaches 0, and anything quieter stays at 0 instead of going negative.
    const LevelCase cases[] = {
        {"float zeros", Wave::Zeros, 0, false, 0},          {"float full-scale square", Wave::Square, 1.0, false, 1},
        {"float 0.1 sine", Wave::Sine, 0.1, false, sine01}, {"float -40 dBFS", Wave::Dc, 0.01, false, 1.0 / 3},
        {"float -60 dBFS", Wave::Dc, 0.001, false, 0},      {"float below -60 dBFS", Wave::Dc, 0.0001, false, 0},
        {"int16 zeros", Wave::Zeros, 0, true, 0},           {"int16 full-scale square", Wave::Square, 1.0, true, 1},
        {"int16 0.1 sine", Wave::Sine, 0.1, true, sine01},  {"int16 -20 dBFS", Wave::Dc, 0.1, true, 2.0 / 3},
    };
    for (const LevelCase& c : cases) {
        double got;
        if (c.int16) {
            const auto v = wave<qint16>(c.wave, c.amplitude, 1024);
            got = AudioLevel::level(mono(v.data(), qint64(v.size()), PcmView::SampleType::Int16));
        } else {
            const auto v = wave<float>(c.wave, c.amplitude, 1024);
            got = AudioLevel::level(mono(v.data(), qint64(v.size()), PcmView::SampleType::Float32));
        }
        EXPECT_NEAR(got, c.expected, 0.002) << c.what;
    }
    EXPECT_NEAR(sine01, 0.62, 0.005);
}

TEST(AudioLevel, ReadsOnlyTheFirstChannel)
{
    // Interleaved stereo: left silent, right at full scale.
    std::vector<float> inter(2048);
    for (size_t i = 0; i < 1024; ++i)
        inter[2 * i + 1] = (i % 2) ? -1.f : 1.f;
    // The length counts frames, not samples: 1024 frames of two channels fill all 2048 floats.
    PcmView b = mono(inter.data(), 1024, PcmView::SampleType::Float32);
    b.channels = 2;
    EXPECT_EQ(AudioLevel::level(b), 0);

    // Planar stereo: channel 0 at full scale, channel 1 silent.
    std::vector<float> planar(2048, 0.f);
    for (size_t i = 0; i < 1024; ++i)
        planar[i] = (i % 2) ? -1.f : 1.f;
    // Read as interleaved by mistake, this buffer would give half full-scale and half silent
    // samples, a level of about 0.95, so the tight tolerance around 1 tells the two layouts apart.
    PcmView p = mono(planar.data(), 1024, PcmView::SampleType::Float32);
    p.channels = 2;
    p.interleaved = false;
    EXPECT_NEAR(AudioLevel::level(p), 1, 1e-6);
}

TEST(AudioLevel, BuffersWithoutUsableSamplesGiveZero)
{
    // The samples are loud on purpose: a level of 0 can then only come from the missing frames,
    // the unsupported type or the null pointer.
    std::vector<float> loud(256, 1.f);
    EXPECT_EQ(AudioLevel::level(mono(loud.data(), 0, PcmView::SampleType::Float32)), 0);
    EXPECT_EQ(AudioLevel::level(mono(loud.data(), 256, PcmView::SampleType::Other)), 0);
    EXPECT_EQ(AudioLevel::level(mono(nullptr, 256, PcmView::SampleType::Float32)), 0);
}

TEST(AudioLevel, RisesAtOnceAndFallsToThreeQuartersPerBuffer)
{
    double shown = 0;
    shown = AudioLevel::smoothed(shown, 0.8);
    EXPECT_EQ(shown, 0.8);
    shown = AudioLevel::smoothed(shown, 0.3); // 0.25 * 0.3 + 0.75 * 0.8
    EXPECT_NEAR(shown, 0.675, 1e-12);
    shown = 0.8;
    // Against silence each step keeps three quarters of the last value: 0.8, 0.6, 0.45, 0.3375.
    for (double expected : {0.6, 0.45, 0.3375}) {
        shown = AudioLevel::smoothed(shown, 0);
        EXPECT_NEAR(shown, expected, 1e-12);
    }
    EXPECT_EQ(AudioLevel::smoothed(0.2, 0.9), 0.9);
}
