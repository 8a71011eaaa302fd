#pragma once
// The constant-tempo clock. Position is measured in average words: every token lasts in
// proportion to its length, scaled so the average token lasts one unit, and the clock advances
// at `slowaNaMinute` units per minute. Times are seconds on the engine's Clock (Clock::now()).
#include <QList>
#include <QStringList>

#include <optional>

class Settings;

class TempoZegar {
public:
    static constexpr double domyslneTempo = 130.0;
    static constexpr double minTempo = 60.0;
    static constexpr double maxTempo = 220.0;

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

    // The stored "stalaPredkosc"; absent, not a finite number or outside 60 ... 220 reads as 130.
    static double zapisaneTempo(const Settings& settings);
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
