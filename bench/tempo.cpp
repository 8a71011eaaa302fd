// The canvas evaluates the clock and the scroll track on every frame: lookups per second.
#include "Script/TempoZegar.h"

#include <QStringList>

#include <chrono>
#include <cstdio>
#include <random>

// Builds the clock and the track for three text sizes and times the load, the track lookups and
// the clock lookups separately.
int main()
{
    using Clock = std::chrono::steady_clock;
    // The fixed seed repeats the same word lengths from run to run.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> len(1, 12);

    for (int tokens : {1000, 10000, 100000}) {
        QStringList words;
        for (int i = 0; i < tokens; ++i)
            words.append(QString(len(rng), QLatin1Char('a')));
        TempoZegar zegar;
        const auto l0 = Clock::now();
        zegar.wczytaj(words, 0);
        const double loadMs = std::chrono::duration<double, std::milli>(Clock::now() - l0).count();

        // About eight tokens a line, 40 px apart.
        QList<double> heights;
        // Integer division makes the steps: tokens 0 to 7 lie at 0, 8 to 15 at 40. With 1000
        // tokens the last lies at 4960 and the total passed below is 5040.
        for (int i = 0; i < tokens; ++i)
            heights.append(40.0 * (i / 8));
        const TempoTor tor(zegar.czasy, heights, 40.0 * (tokens / 8 + 1));

        const double end = zegar.czasy.last();
        std::uniform_real_distribution<double> at(0, end);
        // Drawn beforehand to keep the random generator out of the timing. The 65536 entries must
        // match the 0xFFFF mask that wraps the index.
        std::vector<double> positions(1 << 16);
        for (double& p : positions)
            p = at(rng);

        constexpr int kLookups = 20'000'000;
        // Sums the results of both loops and is used in the printout, so the compiler cannot drop
        // the lookups as unused.
        double sink = 0;
        auto t0 = Clock::now();
        for (int i = 0; i < kLookups; ++i)
            sink += tor.wysokosc(positions[size_t(i) & 0xFFFF]);
        const double torS = std::chrono::duration<double>(Clock::now() - t0).count();

        zegar.ruszaj(0);
        t0 = Clock::now();
        // The argument climbs from 0 to 655.35 in steps of 0.01, then starts over.
        for (int i = 0; i < kLookups; ++i)
            sink += zegar.token(zegar.pozycja(double(i & 0xFFFF) * 0.01));
        const double zegarS = std::chrono::duration<double>(Clock::now() - t0).count();

        std::printf("%6d tokens, %5lld breakpoints: wczytaj %.2f ms; TempoTor.wysokosc %.1f M lookups/s (%.1f ns); "
                    "token(pozycja) %.1f M/s (%.1f ns)   [%g]\n",
                    tokens, qlonglong(tor.t.size()), loadMs, kLookups / torS / 1e6, torS / kLookups * 1e9,
                    kLookups / zegarS / 1e6, zegarS / kLookups * 1e9, sink > 0 ? 1.0 : 0.0);
    }
    return 0;
}
