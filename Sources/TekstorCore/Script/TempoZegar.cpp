/*
 * Turns elapsed time into a reading position, and a position into a token or a scroll height.
 * Token lengths are laid on an axis of average words, the clock advances along it from baza, and
 * TempoTor interpolates heights over the same axis. Stopping or changing speed first folds the
 * elapsed time into baza, which keeps the position continuous.
 */
#include "Script/TempoZegar.h"

#include "Base/Grapheme.h"

#include <algorithm>
#include <cmath>

void TempoZegar::wczytaj(const QStringList& tokeny, double teraz)
{
    QList<double> lengths;
    lengths.reserve(tokeny.size());
    double sum = 0.0;
    for (const QString& t : tokeny) {
        // The added 1 keeps the mean above zero even for empty tokens. Lengths 2 and 4 become 3
        // and 5, mean 4, giving czasy 0, 0.75, 2.
        const double len = double(Grapheme::count(t) + 1);
        lengths.append(len);
        sum += len;
    }
    const double mean = tokeny.isEmpty() ? 1.0 : sum / double(tokeny.size());
    czasy.clear();
    czasy.reserve(lengths.size() + 1);
    czasy.append(0.0);
    double at = 0.0;
    for (double len : std::as_const(lengths)) {
        at += len / mean;
        czasy.append(at);
    }
    baza = 0.0;
    if (start)
        start = teraz;
}

double TempoZegar::pozycja(double d) const
{
    if (!start)
        return baza;
    const double p = baza + (d - *start) * slowaNaMinute / 60.0;
    const double end = czasy.isEmpty() ? 0.0 : czasy.last();
    return std::min(std::max(p, 0.0), end);
}

void TempoZegar::skocz(int doTokenu, double d)
{
    if (czasy.isEmpty())
        return;
    baza = czasy[std::clamp(doTokenu, 0, int(czasy.size()) - 1)];
    if (start)
        start = d;
}

void TempoZegar::ruszaj(double d)
{
    // A repeated call must not move start, or the time already run would be lost.
    if (!start)
        start = d;
}

void TempoZegar::stoj(double d)
{
    baza = pozycja(d);
    start.reset();
}

int TempoZegar::token(double p) const
{
    // Entries 0 ... count - 2: the final entry is the end, not a token of its own.
    const qsizetype n = czasy.size() - 1;
    if (n <= 0 || !(p >= czasy[0]))
        return 0;
    // With czasy 0, 0.75, 2, position 0.75 gives token 1, and so does the end position 2.
    const auto it = std::upper_bound(czasy.begin(), czasy.begin() + n, p);
    return int(it - czasy.begin()) - 1;
}

void TempoZegar::ustawTempo(double w, double d)
{
    // Settled at the old speed first; otherwise the time already run would be recounted at the new
    // one.
    baza = pozycja(d);
    if (start)
        start = d;
    // std::clamp would let NaN through, so NaN keeps the current speed.
    if (!std::isnan(w))
        slowaNaMinute = std::clamp(w, minTempo, maxTempo);
}

TempoTor::TempoTor(const QList<double>& czasy, const QList<double>& wysokosciTokenow, double koniec)
{
    if (wysokosciTokenow.isEmpty() || czasy.size() != wysokosciTokenow.size() + 1)
        return; // t [0], y [0]
    t.clear();
    y.clear();
    for (qsizetype i = 0; i < wysokosciTokenow.size(); ++i) {
        const double h = wysokosciTokenow[i];
        // Tokens on one line share a height, so only the first adds a breakpoint.
        if (y.isEmpty() || h > y.last() + 0.5) {
            t.append(czasy[i]);
            y.append(h);
        }
    }
    if (koniec > (y.isEmpty() ? 0.0 : y.last())) {
        t.append(czasy.last());
        y.append(koniec);
    }
}

double TempoTor::wysokosc(double p) const
{
    if (t.isEmpty() || y.isEmpty())
        return 0.0;
    if (!(p > t.first()))
        return y.first();
    if (p >= t.last())
        return y.last();
    const auto it = std::upper_bound(t.begin(), t.end(), p);
    const qsizetype hi = it - t.begin();
    const qsizetype lo = hi - 1;
    const double span = t[hi] - t[lo];
    if (span > 0)
        return y[lo] + (p - t[lo]) / span * (y[hi] - y[lo]);
    return y[lo];
}
