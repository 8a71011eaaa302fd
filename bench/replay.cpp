// The replay of a recording through the engine on the real recognisers: its wall time against
// the file's duration (the reading goes at twice real time, plus a 2-s tail), the share of the
// script reached, and how fast the FFmpeg reader decodes the file on its own.
#include "Base/Settings.h"
#include "Base/SyncLog.h"
#include "Following/SpeechSync.h"

#include "Media/AudioFileReader.h"
#include "Speech/SphinxAnalyzer.h"
#include "Speech/SphinxDecoderPool.h"
#include "Speech/SphinxRecognizer.h"
#include "SynthSpeech.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <vector>

namespace {
// Finds the length by decoding the whole file and counting frames, not by asking for a stored
// duration, which is why the decoding benchmark can time this very call. For example, 96,000
// frames at a rate of 48,000 make 2 s. A file that cannot be opened gives 0.
double fileSeconds(const QString& path)
{
    auto reader = AudioFileReader::make();
    if (!reader->open(path))
        return 0;
    std::vector<float> block(4800);
    int64_t frames = 0;
    // The last block may be short, so the returned count is added, not the block size. Zero or a
    // negative value ends the loop.
    for (int n; (n = reader->read(block.data(), 4800)) > 0;)
        frames += n;
    return frames / reader->processingFormat().sampleRate;
}
} // namespace

int main(int argc, char** argv)
{
    // Declared first and so destroyed last: the folder holding the state directory and the sound
    // files outlives the engine and the recognisers.
    QTemporaryDir home;
    qputenv("XDG_STATE_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    Settings settings;
    Settings::setShared(&settings);
    settings.setString(QStringLiteral("sphinxPronunciation"), QStringLiteral("dictionary"));

    const QString script = QStringLiteral(
        "Good evening. Tonight we talk about the weather in the mountains, and why the rivers are so cold "
        "in spring. The snow melts slowly, and the water runs down into the valley. Farmers wait for the "
        "warm days, and children play by the river until the sun goes down.");
    const QString wav = home.path() + QStringLiteral("/reading.wav");
    const QString m4a = home.path() + QStringLiteral("/reading.m4a");
    if (!SynthSpeech::run(QStringLiteral("flite"),
                          {QStringLiteral("-voice"), QStringLiteral("kal16"), QStringLiteral("-t"), script,
                           QStringLiteral("-o"), wav})) {
        std::printf("flite is needed\n");
        return 1;
    }
    // The compressed copy is optional. Without it the decoding test covers the WAV file alone,
    // whereas a missing flite ends the program.
    const bool haveM4a = SynthSpeech::run(QStringLiteral("ffmpeg"),
                                          {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
                                           QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), wav,
                                           QStringLiteral("-c:a"), QStringLiteral("aac"), m4a});

    // Decoding alone.
    for (const QString& path : haveM4a ? QStringList{wav, m4a} : QStringList{wav}) {
        QElapsedTimer t;
        t.start();
        double seconds = 0;
        const int rounds = 20;
        for (int i = 0; i < rounds; ++i)
            seconds = fileSeconds(path);
        // The mean time of one pass in seconds, with opening the file included. With 10 s of sound
        // and 0.01 s per pass, the line below prints 10 ms and 1000x.
        const double took = t.nsecsElapsed() / 1e9 / rounds;
        std::printf("decode %s: %.2f s of sound in %.2f ms (%.0fx real time)\n", qPrintable(QFileInfo(path).suffix()),
                    seconds, took * 1000, seconds / took);
    }

    // Requested before the loop, so that this call is not part of either replay's wall time.
    SphinxDecoderPool::shared().prewarm(SphinxModel::fromSettings());
    SphinxRecognizer recognizer;
    SphinxAnalyzer analyzer;
    const double duration = fileSeconds(wav);
    for (bool legacy : {true, false}) {
        // Set before the engine is built, so each pass has its mode in place from the start. The
        // recogniser and analyzer are shared by both passes; the engine is new each time.
        settings.setBool(QStringLiteral("forceLegacy"), legacy);
        SpeechSync engine(SpeechSync::Backends{&recognizer, &analyzer, nullptr, &Clock::system()});
        engine.setScript(script);
        QElapsedTimer t;
        t.start();
        engine.startReplay(wav);
        // The end is recognised by the exact status text, so a change of that wording in the
        // engine would make each pass wait for the 120 s limit. After a timeout the figures are
        // still printed.
        while (engine.status() != QStringLiteral("Replay zakończony") && t.elapsed() < 120000) {
            // The engine lives on this thread, so its timers and queued calls run only while
            // events are processed here.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        const double wall = t.nsecsElapsed() / 1e9;
        // Reading at twice real time takes half the duration, and the tail adds 2 s: a 20 s file
        // has an ideal of 12 s.
        std::printf(
            "replay %s: file %.2f s, wall %.2f s (%.3f of the file's duration; paced ideal %.2f s), progress %.3f\n",
            legacy ? "legacy" : "modern", duration, wall, wall / duration, duration * 0.5 + 2.0, engine.progress());
    }
    SyncLog::flush();
    return 0;
}
