#include "Script/TempoZegar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

QStringList tokensOfLengths(std::initializer_list<int> lengths)
{
    QStringList out;
    for (int n : lengths)
        out.append(QString(n, QLatin1Char('a')));
    return out;
}

TEST(TempoZegar, LoadingGivesEachTokenItsShareOfTheAverageWord)
{
    TempoZegar z;
    z.wczytaj(tokensOfLengths({3, 4, 5}), 0);
    ASSERT_EQ(z.czasy.size(), 4);
    const double expected[] = {0, 0.8, 1.8, 3.0};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(z.czasy[i], expected[i], 1e-12);

    // Lengths are characters: "ó" decomposed and an emoji family count once.
    z.wczytaj({QString::fromUtf8("o\xCC\x81"), QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9")}, 0);
    EXPECT_NEAR(z.czasy[1], 1.0, 1e-12);

    z.wczytaj({}, 0);
    EXPECT_EQ(z.czasy, QList<double>{0.0});
    z.ruszaj(0);
    EXPECT_EQ(z.pozycja(100), 0.0);
    EXPECT_EQ(z.token(0), 0);
    EXPECT_EQ(z.token(5), 0);
}

TEST(TempoZegar, RunningClockAdvancesAtTheSetSpeedAndStopsAtTheEnd)
{
    TempoZegar z;
    z.wczytaj(QStringList(500, QStringLiteral("słowo")), 0);
    EXPECT_FALSE(z.biegnie());
    EXPECT_EQ(z.pozycja(50), 0.0); // stopped: stays at baza
    z.ruszaj(10);
    EXPECT_TRUE(z.biegnie());
    EXPECT_NEAR(z.pozycja(11), 130.0 / 60.0, 1e-9);
    EXPECT_NEAR(z.pozycja(70), 130.0, 1e-9);
    EXPECT_EQ(z.pozycja(5), 0.0);       // before start: never negative
    EXPECT_EQ(z.pozycja(10000), 500.0); // the end holds, the clock keeps running
    EXPECT_TRUE(z.biegnie());

    z.ruszaj(40); // already running: nothing changes
    EXPECT_NEAR(z.pozycja(70), 130.0, 1e-9);
    z.stoj(70);
    EXPECT_FALSE(z.biegnie());
    EXPECT_NEAR(z.baza, 130.0, 1e-9);
    z.stoj(100); // stopped: keeps baza
    EXPECT_NEAR(z.baza, 130.0, 1e-9);
    EXPECT_NEAR(z.pozycja(1000), 130.0, 1e-9);
}

TEST(TempoZegar, SpeedChangesAreClampedAndContinuous)
{
    TempoZegar z;
    z.wczytaj(QStringList(1000, QStringLiteral("słowo")), 0);
    z.ruszaj(0);
    z.ustawTempo(300, 60); // at 60 s the clock stands at 130
    EXPECT_EQ(z.slowaNaMinute, 220.0);
    EXPECT_NEAR(z.pozycja(60), 130.0, 1e-9);
    EXPECT_NEAR(z.pozycja(120), 350.0, 1e-9);
    z.ustawTempo(10, 120);
    EXPECT_EQ(z.slowaNaMinute, 60.0);
    EXPECT_NEAR(z.pozycja(120), 350.0, 1e-9);
    EXPECT_NEAR(z.pozycja(180), 410.0, 1e-9);
    z.ustawTempo(std::numeric_limits<double>::quiet_NaN(), 180); // keeps the speed
    EXPECT_EQ(z.slowaNaMinute, 60.0);

    z.stoj(180);
    z.ustawTempo(100, 500); // a stopped clock stays stopped and in place
    EXPECT_FALSE(z.biegnie());
    EXPECT_NEAR(z.pozycja(900), 410.0, 1e-9);
}

TEST(TempoZegar, JumpsAndTokenLookups)
{
    TempoZegar z;
    z.wczytaj(tokensOfLengths({3, 4, 5}), 0); // czasy 0, 0.8, 1.8, 3.0
    z.skocz(2, 0);
    EXPECT_NEAR(z.baza, 1.8, 1e-12);
    EXPECT_FALSE(z.biegnie());
    z.skocz(99, 0);
    EXPECT_NEAR(z.baza, 3.0, 1e-12); // beyond the end: the end
    z.skocz(-4, 0);
    EXPECT_EQ(z.baza, 0.0);

    z.ruszaj(0);
    z.skocz(1, 30); // running: continues from the token, counting from the jump
    EXPECT_NEAR(z.pozycja(30), 0.8, 1e-12);
    EXPECT_NEAR(z.pozycja(30.1), 0.8 + 0.1 * 130 / 60, 1e-9);

    const std::pair<double, int> lookups[] = {{-1, 0},  {0, 0},   {0.79, 0},
                                              {0.8, 1}, {1.8, 2}, {2.99, 2},
                                              {3.0, 2}, {50, 2},  {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& [p, i] : lookups)
        EXPECT_EQ(z.token(p), i) << p;

    // Reloading a running clock starts it again from the beginning of the new script.
    z.wczytaj(tokensOfLengths({2, 2}), 40);
    EXPECT_EQ(z.baza, 0.0);
    EXPECT_TRUE(z.biegnie());
    EXPECT_EQ(z.pozycja(40), 0.0);
}

TEST(TempoTor, OneBreakpointPerLinePlusTheEnd)
{
    const QList<double> czasy = {0, 1, 2, 3, 4, 5};
    const TempoTor tor(czasy, {10, 10.4, 10.5, 31, 31}, 40);
    EXPECT_EQ(tor.t, (QList<double>{0, 3, 5}));
    EXPECT_EQ(tor.y, (QList<double>{10, 31, 40}));

    const std::pair<double, double> heights[]
        = {{-5, 10},  {0, 10}, {1.5, 20.5}, {3, 31},
           {4, 35.5}, {5, 40}, {9, 40},     {std::numeric_limits<double>::quiet_NaN(), 10}};
    for (const auto& [p, h] : heights)
        EXPECT_DOUBLE_EQ(tor.wysokosc(p), h) << p;

    // An end no lower than the last line adds nothing.
    const TempoTor flat(czasy, {10, 10, 20, 20, 20}, 20);
    EXPECT_EQ(flat.t, (QList<double>{0, 2}));
    EXPECT_DOUBLE_EQ(flat.wysokosc(100), 20);
}

TEST(TempoTor, MismatchedInputsGiveAFlatTrack)
{
    const TempoTor cases[] = {
        TempoTor({0, 1, 2}, {10, 20, 30}, 40), // heights not one fewer than czasy
        TempoTor({0}, {}, 40),
        TempoTor(),
    };
    for (const TempoTor& tor : cases) {
        EXPECT_EQ(tor.t, QList<double>{0.0});
        EXPECT_EQ(tor.y, QList<double>{0.0});
        EXPECT_EQ(tor.wysokosc(-1), 0.0);
        EXPECT_EQ(tor.wysokosc(2), 0.0);
    }
}

} // namespace
