// The caller's cost of one SyncLog::log call (the audio and frame paths log through it).
#include "Base/SyncLog.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>

// Measures two situations in turn: bursts of 200000 back-to-back calls, then single calls with a
// flush after each one.
int main(int argc, char** argv)
{
    QTemporaryDir dir;
    // Set before the application object and the first SyncLog call, so whatever looks up
    // XDG_STATE_HOME from here on gets the temporary folder, which is removed when main returns.
    setenv("XDG_STATE_HOME", dir.path().toUtf8().constData(), 1);
    QCoreApplication app(argc, argv);
    SyncLog::reset();
    SyncLog::flush();

    const QString message = QStringLiteral("AUDIO level=-23.4 dB buffers=1024 device=VirtualMic");
    constexpr int kCalls = 200000;
    for (int round = 0; round < 3; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kCalls; ++i)
            SyncLog::log(message);
        // Taken before the flush, so t1 - t0 holds only the callers' share. The disk figure also
        // counts from t0: 0.1 s up to t1 gives 500 ns a call, 0.4 s up to t2 gives 2 us a line.
        const auto t1 = std::chrono::steady_clock::now();
        SyncLog::flush();
        const auto t2 = std::chrono::steady_clock::now();
        const double callerNs = std::chrono::duration<double, std::nano>(t1 - t0).count() / kCalls;
        const double diskUs = std::chrono::duration<double, std::micro>(t2 - t0).count() / kCalls;
        std::printf("round %d: caller %.0f ns per SyncLog::log, %.1f us per line including the disk write\n", round + 1,
                    callerNs, diskUs);
        SyncLog::reset();
        SyncLog::flush();
    }
    // The usual case: a line now and then, the queue idle in between.
    double total = 0;
    constexpr int kSingles = 2000;
    for (int i = 0; i < kSingles; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        SyncLog::log(message);
        total += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        // Flushed outside the timed span, so the wait never enters the mean.
        SyncLog::flush();
    }
    std::printf("idle queue: caller %.0f ns per SyncLog::log (mean of %d single calls)\n", total / kSingles, kSingles);
    return 0;
}
