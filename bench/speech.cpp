// Speech following costs: the PocketSphinx recogniser's real-time factor (decoding time over
// audio time) on flite-synthesised English, and the time from a recognition result arriving on
// the recogniser's thread to SpeechSync publishing charIndex on the main thread.
#include "Base/Settings.h"
#include "Base/SyncLog.h"
#include "Following/SpeechSync.h"

#include "Audio/FakeAudioBackend.h"
#include "Speech/FakeSpeechRecognizer.h"
#include "Speech/SphinxDecoderPool.h"
#include "Speech/SphinxRecognizer.h"
#include "SynthSpeech.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;

double ms(Steady::time_point a, Steady::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Keeps the main thread's event loop turning while it waits, so that calls queued from other
// threads can arrive. It returns in the same way on success and on timeout, so a caller that needs
// to know must check the condition itself.
void waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A recogniser that notes when each result leaves the real one.
class TimedRecognizer : public SpeechRecognizer {
public:
    // Keeps a reference only, so the wrapped recogniser must outlive this object.
    explicit TimedRecognizer(SpeechRecognizer& inner)
        : inner_(inner)
    {
    }
    QString locale() const override { return inner_.locale(); }
    bool isAvailable() const override { return inner_.isAvailable(); }
    bool supportsOnDeviceRecognition() const override { return inner_.supportsOnDeviceRecognition(); }
    SpeechAuthorization authorizationStatus() const override { return inner_.authorizationStatus(); }
    void requestAuthorization(std::function<void(SpeechAuthorization)> a) override { inner_.requestAuthorization(a); }
    std::shared_ptr<RecognitionTask> recognitionTask(std::shared_ptr<RecognitionRequest> r,
                                                     RecognitionHandler h) override
    {
        // The handler is wrapped so that the time is noted before the result goes on to the
        // engine. The wrapper captures this, so the object has to exist for as long as results can
        // arrive.
        return inner_.recognitionTask(r, [this, h](const auto& res, const auto& err) {
            {
                // The lock is released before h is called. The engine's signal handler in main
                // takes the same mutex, so holding it across the call could deadlock if the signal
                // came on this thread.
                std::lock_guard lock(m);
                last = Steady::now();
            }
            h(res, err);
        });
    }
    // Guards last, which is written where results arrive and read where charIndexChanged is
    // handled.
    std::mutex m;
    // Holds the latest arrival alone: each new result or error overwrites it, so a latency is
    // counted from the most recent one.
    Steady::time_point last;

private:
    SpeechRecognizer& inner_;
};

// Takes the samples by value because it sorts them; the caller's order is left as it was.
void percentiles(const char* what, std::vector<double> v)
{
    if (v.empty()) {
        std::printf("%s: no samples\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    // Both figures are picked by index from the sorted samples, without interpolation: with 600
    // samples these are indices 300 and 570.
    std::printf("%s: n=%zu median %.3f ms, p95 %.3f ms, max %.3f ms\n", what, v.size(), v[v.size() / 2],
                v[std::min(v.size() - 1, v.size() * 95 / 100)], v.back());
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("XDG_STATE_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    Settings settings;
    Settings::setShared(&settings);
    settings.setString("sphinxPronunciation", "dictionary");

    const QString script = QStringLiteral(
        "Good evening. Tonight we talk about the weather in the mountains, and why the rivers are so cold "
        "in spring. The snow melts slowly, and the water runs down into the valley. Farmers wait for the "
        "warm days, and children play by the river until the sun goes down.");
    const std::vector<float> speech = SynthSpeech::speak(script, home.path());
    if (speech.empty()) {
        std::printf("flite and sox are needed\n");
        return 1;
    }
    // The samples are mono at 48,000 a second, the same rate that the live test uses for its
    // pacing.
    const double audioSeconds = speech.size() / 48000.0;

    // 1. Decoder load time.
    SphinxRecognizer recognizer;
    {
        const auto t0 = Steady::now();
        SphinxDecoderPool::shared().prewarm(SphinxModel::fromSettings());
        SphinxDecoder* d = SphinxDecoderPool::shared().acquire();
        // Waits until the work queued on this decoder is finished, so the clock does not stop
        // while it is still busy. The decoder is then given back for the tests below.
        d->queue().drain();
        SphinxDecoderPool::shared().release(d);
        std::printf("decoder load (pool of %d, in parallel): %.0f ms\n", SphinxDecoderPool::shared().size(),
                    ms(t0, Steady::now()));
    }

    // 2. Real-time factor: the whole recording as fast as the decoder takes it.
    for (int round = 0; round < 3; ++round) {
        auto request = std::make_shared<RecognitionRequest>();
        // These are atomic because the handler runs on another thread while the main thread feeds
        // sound and waits.
        std::atomic<bool> final{false};
        std::atomic<int> partials{0};
        QString text;
        std::mutex m;
        const auto t0 = Steady::now();
        auto task = recognizer.recognitionTask(request, [&](const auto& r, const auto& e) {
            if (r && !r->isFinal)
                ++partials;
            if (r && r->isFinal) {
                // The text is stored before final is raised, and the main thread reads it after
                // seeing final, so it finds the finished text.
                std::lock_guard lock(m);
                text = r->formattedString;
            }
            // An error ends the round too; the wait below has no time limit and would otherwise go
            // on for ever.
            if (e || (r && r->isFinal))
                final = true;
        });
        // The sound goes in as blocks of 1024 samples with no pause between them, the last one
        // being shorter.
        for (size_t i = 0; i < speech.size(); i += 1024)
            request->append(PcmView::monoFloat(speech.data() + i, qint64(std::min<size_t>(1024, speech.size() - i))));
        // Marks the end of the sound, so that the recogniser can finish with a final result.
        request->endAudio();
        // This wait processes no events, so the handler must not depend on the main thread's event
        // loop.
        while (!final)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // This is wall time, in seconds, from before the task was created to the final result: 3 s
        // for 12 s of sound would give a factor of 0.25.
        const double took = ms(t0, Steady::now()) / 1000.0;
        std::printf("round %d: %.2f s of audio decoded in %.2f s: real-time factor %.3f (%d partial results)\n",
                    round + 1, audioSeconds, took, took / audioSeconds, partials.load());
        if (round == 0)
            std::printf("  heard: %s\n", qPrintable(text));
    }

    // 3. Result to charIndex, live: the recording fed at real-time pace through the engine.
    {
        TimedRecognizer timed(recognizer);
        FakeAudioBackend audio;
        audio.addDevice(1, "mic", "Mic");
        SpeechSync engine(SpeechSync::Backends{&timed, nullptr, &audio, &Clock::system()});
        engine.setScript(script);
        std::vector<double> lat;
        // Connected without a receiver object, so the lambda runs directly on the thread that
        // emits the signal. Each change of charIndex adds one sample, measured from the latest
        // result.
        QObject::connect(&engine, &SpeechSync::charIndexChanged, [&] {
            std::lock_guard lock(timed.m);
            lat.push_back(ms(timed.last, Steady::now()));
        });
        engine.start();
        // Waits for the engine to run before the microphone thread begins, so that the opening
        // words are not pushed into an engine still starting.
        waitFor([&] { return engine.isRunning(); }, 10000);
        std::atomic<bool> done{false};
        std::thread mic([&] {
            const auto t0 = Steady::now();
            for (size_t i = 0; i < speech.size(); i += 1024) {
                audio.push(PcmView::monoFloat(speech.data() + i, qint64(std::min<size_t>(1024, speech.size() - i))));
                // Sleeps until a time counted from t0 and not for a fixed span, so small delays do
                // not add up. The first block of 1024 samples is due to end after 1024 / 48 =
                // 21.333 ms, that is 21,333 microseconds.
                std::this_thread::sleep_until(t0 + std::chrono::microseconds(qint64((i + 1024) / 48.0 * 1000)));
            }
            done = true;
        });
        // The sound comes from a thread of its own because the main thread has to keep processing
        // events for the engine meanwhile.
        waitFor([&] { return done.load(); }, 120000);
        // The condition is never true, so this simply processes events for 1.5 s and lets late
        // results arrive.
        waitFor([] { return false; }, 1500);
        mic.join();
        std::printf("live: charIndex %d of %d characters at the end of the reading\n", engine.charIndex(),
                    engine.matcher().totalChars());
        percentiles("result arrives -> charIndex published (real recogniser, live pace)", lat);
        engine.stop();
    }

    // 4. The same path with the scripted recogniser: many growing results of a long script.
    {
        FakeSpeechRecognizer fake;
        FakeAudioBackend audio;
        audio.addDevice(1, "mic", "Mic");
        SpeechSync engine(SpeechSync::Backends{&fake, nullptr, &audio, &Clock::system()});
        QString longScript;
        // The script has 49 words, so 200 copies make 9800, far more than the 600 that are sent
        // below.
        for (int i = 0; i < 200; ++i)
            longScript += script + QLatin1Char(' ');
        engine.setScript(longScript);
        engine.start();
        waitFor([&] { return engine.isRunning(); }, 5000);
        const QStringList words = longScript.split(' ', Qt::SkipEmptyParts);
        std::vector<double> lat;
        Steady::time_point sent;
        QObject::connect(&engine, &SpeechSync::charIndexChanged, [&] { lat.push_back(ms(sent, Steady::now())); });
        for (int n = 1; n <= 600; ++n) {
            sent = Steady::now();
            // Each partial result repeats the whole text so far with one more word, from 1 word up
            // to 600, as a growing recognition does.
            fake.lastTask()->partial(words.mid(0, n).join(' '));
            // Goes on once there are as many samples as results sent, or 200 ms after sending,
            // since a result need not move charIndex. This keeps the next value of sent from being
            // written while a change is still expected.
            waitFor([&] { return lat.size() >= size_t(n) || ms(sent, Steady::now()) > 200; }, 500);
        }
        percentiles("result arrives -> charIndex published (scripted results, 600-word run)", lat);
        engine.stop();
    }
    SyncLog::flush();
    return 0;
}
