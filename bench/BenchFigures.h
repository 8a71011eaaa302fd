#pragma once

// What the screen benchmarks share: time in milliseconds, CPU time, order statistics and a
// long Polish-looking script.

#include <QString>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <random>
#include <vector>

namespace bench {

using Steady = std::chrono::steady_clock;

// CPU time of this thread (or of the clock given), so that other work on a shared machine
// weighs less in the figures.
inline double cpuMs(clockid_t which = CLOCK_THREAD_CPUTIME_ID)
{
    timespec t{};
    clock_gettime(which, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

inline double ms(Steady::time_point since)
{
    return std::chrono::duration<double, std::milli>(Steady::now() - since).count();
}

struct Stats {
    double median, p95, max;
};

inline Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)], v.back()};
}

// Median, mean, 95th percentile and best of `runs` timed calls after `warmups` untimed ones, in ms.
struct Figures {
    double median = 0, mean = 0, p95 = 0, best = 0;
};

inline Figures timeIt(const std::function<void()>& run, int runs, int warmups)
{
    for (int i = 0; i < warmups; ++i)
        run();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Steady::now();
        run();
        times.push_back(ms(t0));
    }
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (double v : times)
        sum += v;
    return {times[times.size() / 2], sum / double(times.size()), times[times.size() * 95 / 100], times.front()};
}

// Polish-looking prose with a paragraph every ~60 words and, when asked, a stage direction
// every 150 words.
inline QString polishScript(int words, unsigned seed, bool stageDirections)
{
    static const char* vocabulary[] = {
        "dzisiaj",   "opowiem",  "wam", "o",      "górach",     "rzekach", "płynących", "doliną", "ludziach", "którzy",
        "mieszkają", "wysoko",   "pod", "niebem", "zimą",       "śnieg",   "zasypuje",  "drogi",  "latem",    "turyści",
        "wędrują",   "szlakami", "aż",  "do",     "schroniska", "źródło",  "żółć",      "gęś"};
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, int(std::size(vocabulary)) - 1);
    QString text;
    for (int i = 0; i < words; ++i) {
        if (i > 0)
            text += (i % 60 == 0) ? QStringLiteral("\n\n") : QStringLiteral(" ");
        if (stageDirections && i % 150 == 75)
            text += QStringLiteral("[pauza] ");
        text += QString::fromUtf8(vocabulary[pick(rng)]);
        if (i % 12 == 11)
            text += QLatin1Char(',');
    }
    return text + QLatin1Char('.');
}

} // namespace bench
