/*
 * Builds a whole WAV file in memory and writes it in one go. Samples are turned into bytes first,
 * because the header carries their total size; sine() is a ready source for the sample callback.
 */
#pragma once
// Writes small 16-bit PCM WAV files for tests, with known sample values.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

namespace WavFile {
// `sample(frame, channel)` gives a value in -1...1.
inline bool write(const QString& path, int rate, int channels, int64_t frames,
                  const std::function<double(int64_t, int)>& sample)
{
    QByteArray data;
    data.reserve(int(frames * channels * 2));
    for (int64_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            // Scaling by 32767 keeps both ends symmetric: 1.0 gives 32767, -1.0 gives -32767, and
            // 0.5 (16383.5) rounds to 16384.
            const int v = int(std::lround(std::clamp(sample(i, c), -1.0, 1.0) * 32767.0));
            const int16_t s = int16_t(v);
            data.append(char(s & 0xff));
            data.append(char((s >> 8) & 0xff));
        }
    }
    auto u32 = [](QByteArray& b, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            b.append(char((v >> (8 * k)) & 0xff));
    };
    auto u16 = [](QByteArray& b, uint16_t v) {
        b.append(char(v & 0xff));
        b.append(char(v >> 8));
    };
    QByteArray out("RIFF");
    // 36 is what follows this field before the samples: 4 for WAVE, 24 for the format chunk, 8 for
    // the data chunk's header.
    u32(out, uint32_t(36 + data.size()));
    out.append("WAVEfmt ");
    u32(out, 16);
    u16(out, 1);
    u16(out, uint16_t(channels));
    u32(out, uint32_t(rate));
    u32(out, uint32_t(rate * channels * 2));
    u16(out, uint16_t(channels * 2));
    u16(out, 16);
    out.append("data");
    u32(out, uint32_t(data.size()));
    out.append(data);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(out) == out.size();
}

inline double sine(int64_t frame, int rate, double hz, double amplitude = 0.5)
{
    // At rate 48000 and 1000 Hz, frame 12 is a quarter period, so the result is the full
    // amplitude.
    return amplitude * std::sin(2 * M_PI * hz * double(frame) / rate);
}
} // namespace WavFile
