#pragma once
// The constant-tempo clock. Position is measured in average words: every token lasts in
// proportion to its length, scaled so the average token lasts one unit, and the clock advances
// at `slowaNaMinute` units per minute. Times are seconds on the engine's Clock (Clock::now()).
#include "Base/SettingsKeys.h"

#include <QList>
#include <QStringList>

#include <optional>

class TempoZegar {
public:
    // The speed's default and bounds are those of the stored "stalaPredkosc".
    static constexpr double domyslneTempo = SettingsKeys::stalaPredkosc.fallback;
    static constexpr double minTempo = SettingsKeys::stalaPredkosc.min;
    static constexpr double maxTempo = SettingsKeys::stalaPredkosc.max;

    // Start of each token in average words, plus the total length as the last entry.
    QList<double> czasy{0.0};
    // Position when the clock was last set, moved or stopped.
    double baza = 0.0;
    // Moment from which a running clock counts up from `baza`; none = stopped.
    std::optional<double> start;
    double slowaNaMinute = domyslneTempo;

    // Reloads the token times; a running clock goes on from the start of the new script at `teraz`.
    void wczytaj(const QStringList& tokeny, double teraz);
    double pozycja(double d) const;
    // Moves to a token's start (the token count = the end); a running clock continues from there.
    void skocz(int doTokenu, double d);
    void ruszaj(double d);
    void stoj(double d);
    // The token at a position: 0 ... token count - 1.
    int token(double p) const;
    // Changes the speed (kept within 60 ... 220) without a jump in position.
    void ustawTempo(double w, double d);
    bool biegnie() const { return start.has_value(); }
};

// The canvas's scroll track: one breakpoint per line (the clock time of its first token and the
// line's height), so the scroll glides evenly from line to line as the clock runs.
class TempoTor {
public:
    QList<double> t{0.0};
    QList<double> y{0.0};

    TempoTor() = default;
    TempoTor(const QList<double>& czasy, const QList<double>& wysokosciTokenow, double koniec);
    double wysokosc(double p) const;
};
