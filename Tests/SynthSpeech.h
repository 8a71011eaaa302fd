#pragma once
// English test speech: flite speaks a text into a WAV file in the test's folder, sox turns it
// into 48 kHz float samples, the shape a microphone stream has.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace SynthSpeech {

inline bool toolsPresent()
{
    return !QStandardPaths::findExecutable(QStringLiteral("flite")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty();
}

inline bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The WAV file as mono float samples at `rate` (sox writes them raw beside it); empty when sox failed.
inline std::vector<float> samplesOf(const QString& wav, double rate)
{
    const QString raw = wav + QStringLiteral(".f32");
    if (!run(QStringLiteral("sox"),
             {wav, QStringLiteral("-r"), QString::number(int(rate)), QStringLiteral("-e"),
              QStringLiteral("floating-point"), QStringLiteral("-b"), QStringLiteral("32"), QStringLiteral("-c"),
              QStringLiteral("1"), QStringLiteral("-t"), QStringLiteral("raw"), raw}))
        return {};
    QFile f(raw);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    std::vector<float> out(size_t(bytes.size()) / sizeof(float));
    std::memcpy(out.data(), bytes.constData(), out.size() * sizeof(float));
    return out;
}

// Mono float samples at `rate`; empty when a tool failed.
inline std::vector<float> speak(const QString& text, const QString& folder, double rate = 48000)
{
    QDir().mkpath(folder);
    const QString wav = folder + QStringLiteral("/speech.wav");
    if (!run(
            QStringLiteral("flite"),
            {QStringLiteral("-voice"), QStringLiteral("kal16"), QStringLiteral("-t"), text, QStringLiteral("-o"), wav}))
        return {};
    return samplesOf(wav, rate);
}

inline bool polishToolsPresent()
{
    return !QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty();
}

// Polish test speech from espeak-ng at `wordsPerMinute`, as mono float samples at `rate`, with a
// faint fixed noise floor: a microphone never delivers the exact digital silence a synthesiser
// writes, and the decoder's voice detection and normalisation expect some.
inline std::vector<float> speakPolish(const QString& text, const QString& folder, int wordsPerMinute,
                                      double rate = 48000)
{
    QDir().mkpath(folder);
    const QString wav = folder + QStringLiteral("/mowa.wav");
    if (!run(QStringLiteral("espeak-ng"),
             {QStringLiteral("-v"), QStringLiteral("pl"), QStringLiteral("-s"), QString::number(wordsPerMinute),
              QStringLiteral("-w"), wav, text}))
        return {};
    std::vector<float> out = samplesOf(wav, rate);
    if (out.empty())
        return out;
    // half a second of room tone first, as a microphone hears before anyone speaks
    out.insert(out.begin(), size_t(rate / 2), 0.0f);
    quint32 seed = 12345;
    for (float& x : out) {
        seed = seed * 1664525u + 1013904223u;
        x += (float(seed >> 8) / float(1 << 24) - 0.5f) * 2e-4f;
    }
    return out;
}

// The samples with white noise mixed in at `snrDb` below their power (the same noise every time).
inline std::vector<float> withWhiteNoise(std::vector<float> samples, double snrDb)
{
    double power = 0;
    for (float x : samples)
        power += double(x) * x;
    power /= double(std::max<size_t>(1, samples.size()));
    // uniform noise in -a…a has the power a² / 3
    const double a = std::sqrt(3.0 * power / std::pow(10.0, snrDb / 10.0));
    quint32 seed = 4242;
    for (float& x : samples) {
        seed = seed * 1664525u + 1013904223u;
        x += float((double(seed >> 8) / double(1 << 23) - 1.0) * a);
    }
    return samples;
}

} // namespace SynthSpeech
