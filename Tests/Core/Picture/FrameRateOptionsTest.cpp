/*
 * Checks how the frame rates on offer are derived from what a camera reports and what is measured.
 * A measured rate is first snapped to a nearby standard source rate, then the offer combines rates
 * that fit the format's ranges with those that divide the source evenly. The remaining tests pick
 * the closest offered rate for a wish and word the explanation shown to the user.
 */
#include "Picture/FrameRateOptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

struct SnapCase {
    double measured;
    std::optional<double> source;
};

TEST(FrameRateOptions, SnapsMeasuredRateToSourceRate)
{
    // The nearest source rate is chosen first, and then the distance must be within 8 % of it: 26
    // is 4 % off 25 and passes, while 21.9 is 8.75 % off 24 and gives nothing.
    const SnapCase cases[] = {
        {29.97, 30},
        {59.94, 60},
        {119.88, 120},
        {47.95, 48},
        {26, 25},
        {23.9, 24},
        {22.1, 24},           // 1.9 off, 7.9 %
        {21.9, std::nullopt}, // beyond 8 %
        {27.5, std::nullopt}, // tie keeps 25, and 2.5 is 10 % of it
        {55, std::nullopt},   // tie kept at 50, 10 %
        {12, std::nullopt},
        {1, std::nullopt},
        {0.5, std::nullopt},
        {0, std::nullopt},
        {-30, std::nullopt},
        {std::nan(""), std::nullopt},
        {100.5, 100},
        {240, std::nullopt},
    };
    for (const SnapCase& c : cases)
        EXPECT_EQ(FrameRateOptions::snapToSource(c.measured), c.source) << "measured " << c.measured;
}

struct AvailableCase {
    QList<FrameRateOptions::Range> ranges;
    double measured;
    QList<int> offered;
};

TEST(FrameRateOptions, OffersCatalogRatesFromRangesAndMeasuredSource)
{
    // Both sources are merged in rising order without repeats: the range 15 to 30 brings 24, 25
    // and 30, and a measured 60 adds 60. The fallback of 25 is for an otherwise empty offer, so a
    // measured 12 leaves the range 7.5 to 30 as it is. A fixed-rate range counts as no range, even
    // when it contains 24.
    const AvailableCase cases[] = {
        // Measured rate alone: the catalog rates that divide the source evenly.
        {{}, 30, {30}},
        {{}, 60, {30, 60}},
        {{}, 50, {25, 50}},
        {{}, 25, {25}},
        {{}, 24, {24}},
        {{}, 48, {24}},
        {{}, 100, {25, 50}},
        {{}, 120, {24, 30, 60}},
        {{}, 12, {25}}, // nothing fits: 25
        {{}, 0, {25}},  // not measured yet
        {{}, 29.97, {30}},
        // With the format's ranges.
        {{{1, 30}}, 30, {24, 25, 30}},
        {{{3, 60}}, 60, {24, 25, 30, 50, 60}},
        {{{30, 30}}, 30, {30}}, // a fixed-rate range adds nothing
        {{{15, 30}, {60, 60}}, 60, {24, 25, 30, 60}},
        {{{7.5, 30}}, 12, {24, 25, 30}},
        {{{23.99, 24.4}}, 0, {25}},            // 0.41 wide: still a fixed rate
        {{{24.005, 29.995}}, 0, {24, 25, 30}}, // 0.01 tolerance at both ends
    };
    for (const AvailableCase& c : cases)
        EXPECT_EQ(FrameRateOptions::available(c.ranges, c.measured), c.offered) << "measured " << c.measured;
}

struct ClosestCase {
    int wanted;
    QList<int> offered;
    int result;
};

TEST(FrameRateOptions, PicksClosestOfferedRate)
{
    // The result comes from the offered list even when the wish lies far outside it, as with 0 and
    // 1000.
    const ClosestCase cases[] = {
        {60, {24, 30}, 30}, {25, {30}, 30}, {27, {24, 30}, 24}, // tie: the earlier one
        {45, {30, 60}, 30}, {25, {}, 25},   {30, {24, 30}, 30}, {0, {24, 25, 30}, 24}, {1000, {24, 60}, 60},
    };
    for (const ClosestCase& c : cases)
        EXPECT_EQ(FrameRateOptions::closest(c.wanted, c.offered), c.result) << "wanted " << c.wanted;
}

TEST(FrameRateOptions, ExplainsWhatTheCameraSends)
{
    struct Case {
        double measured;
        QList<int> offered;
        QString text;
    };
    // A measured 1 still counts as not measured. Otherwise the rate is shown as a whole number,
    // with 24.5 becoming 25, and the offered rates are listed as given.
    const Case cases[] = {
        {0, {25}, QStringLiteral("Mierzę klatkaż kamery…")},
        {1, {25}, QStringLiteral("Mierzę klatkaż kamery…")},
        {std::nan(""), {25}, QStringLiteral("Mierzę klatkaż kamery…")},
        {29.97, {30}, QStringLiteral("Kamera przysyła 30 kl/s, do wyboru: 30.")},
        {24.5, {24, 25}, QStringLiteral("Kamera przysyła 25 kl/s, do wyboru: 24, 25.")},
        {59.94, {24, 25, 30, 50, 60}, QStringLiteral("Kamera przysyła 60 kl/s, do wyboru: 24, 25, 30, 50, 60.")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameRateOptions::explain(c.measured, c.offered), c.text) << "measured " << c.measured;
}

} // namespace
