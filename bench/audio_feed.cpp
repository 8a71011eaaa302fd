// Cost of SpeechSync::feed, the audio thread's whole share of every microphone buffer: time per
// call and heap allocations per call, for 1,024-frame float buffers, while metering only and
// while a recognition request takes the audio.
#include "Following/SpeechSync.h"

#include "Base/Clock.h"
#include "Base/Settings.h"
#include "Microphone/LevelRelay.h"

#include "Audio/FakeAudioBackend.h"
#include "Speech/FakeSpeechRecognizer.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

// Heap allocations of the calling thread, Qt's own included (it calls malloc directly); other
// threads (the log's queue) are not counted.
namespace {
__attribute__((tls_model("initial-exec"))) thread_local long gAllocations = 0;
}
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* malloc(size_t n)
{
    ++gAllocations;
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size)
{
    ++gAllocations;
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n)
{
    ++gAllocations;
    return __libc_realloc(p, n);
}
}

namespace {
struct Figures {
    double nsPerCall;
    double allocationsPerCall;
};

Figures measure(SpeechSync& sync, const PcmView& buffer, int calls)
{
    using clock = std::chrono::steady_clock;
    double ns = 0;
    long allocs = 0;
    const int batch = 256; // the main thread drains the levels between batches, as it would
    for (int done = 0; done < calls; done += batch) {
        const long a0 = gAllocations;
        const auto t0 = clock::now();
        for (int i = 0; i < batch; ++i)
            sync.feed(buffer);
        const auto t1 = clock::now();
        allocs += gAllocations - a0;
        ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        QCoreApplication::processEvents();
    }
    return {ns / calls, double(allocs) / calls};
}
} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        qputenv(v, home.path().toUtf8());
    QCoreApplication app(argc, argv);
    Settings settings;
    Settings::setShared(&settings);

    VirtualClock clock;
    FakeAudioBackend audio;
    audio.addDevice(1, "mic", "Mikrofon");
    FakeSpeechRecognizer recognizer;
    SpeechSync sync(SpeechSync::Backends{&recognizer, nullptr, &audio, &clock});
    sync.setScript(QStringLiteral("raz dwa trzy cztery pięć"));

    std::vector<float> samples(1024);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(0.1 * std::sin(2 * M_PI * 440.0 * double(i) / 48000.0));
    const PcmView buffer = PcmView::monoFloat(samples.data(), qint64(samples.size()));

    const int calls = 200000;
    measure(sync, buffer, 20000); // warm up
    const Figures metering = measure(sync, buffer, calls);

    sync.start();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    Figures session{0, 0};
    if (sync.isRunning() && sync.hasSessionRequest()) {
        // The fake recogniser keeps every block it is given; measure in rounds with a fresh session.
        session = measure(sync, buffer, 20000);
    }

    // Its parts: the level pass and the hand-off to the main thread.
    using steady = std::chrono::steady_clock;
    volatile double sink = 0;
    auto t0 = steady::now();
    for (int i = 0; i < calls; ++i)
        sink = sink + SpeechSync::level(buffer);
    const double levelNs = std::chrono::duration<double, std::nano>(steady::now() - t0).count() / calls;
    long relayed = 0;
    LevelRelay relay([&](double) { ++relayed; });
    double relayNs = 0;
    for (int done = 0; done < calls; done += 256) {
        t0 = steady::now();
        for (int i = 0; i < 256; ++i)
            relay.post(0.5);
        relayNs += std::chrono::duration<double, std::nano>(steady::now() - t0).count();
        relay.drain();
    }
    relayNs /= calls;

    std::printf("feed, 1024-frame float buffer (mono, 48 kHz)\n");
    std::printf("  metering only:      %8.1f ns/call  %5.2f allocations/call\n", metering.nsPerCall,
                metering.allocationsPerCall);
    std::printf("  with a session:     %8.1f ns/call  %5.2f allocations/call (the request copies the block)\n",
                session.nsPerCall, session.allocationsPerCall);
    std::printf("  of which the level: %8.1f ns/call\n", levelNs);
    std::printf("  of which the relay: %8.1f ns/call (ring slot and eventfd wake-up)\n", relayNs);
    std::printf("  buffer period:      %8.1f ns (1024 frames at 48 kHz)\n", 1024.0 / 48000.0 * 1e9);
    return 0;
}
