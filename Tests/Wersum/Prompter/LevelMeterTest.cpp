/*
 * Checks which bars of the level meter light up for a level, which colour each takes, and how wide
 * the row is, including zero and negative bar counts.
 */
#include "Prompter/LevelMeter.h"

#include <gtest/gtest.h>

namespace {
// One letter per bar: g, y, r lit in that colour, '.' unlit.
QString pattern(double level, int segments)
{
    QString out;
    for (LevelMeter::Bar b : LevelMeter::bars(level, segments))
        out += b == LevelMeter::Bar::green ? 'g' : b == LevelMeter::Bar::yellow ? 'y' : b == LevelMeter::Bar::red ? 'r' : '.';
    return out;
}
} // namespace

TEST(LevelMeterTest, BarsLightFromHalfTheirShareAndTakeTheirColourFromTheirPlace)
{
    // A bar lights once the level reaches the middle of its share. With 14 bars the first middle
    // is 1 / 28 = 0.03571, so 0.0357 leaves it dark and 0.0358 lights it. At 0.9 the level covers
    // 12.6 bars, so the thirteenth, with its middle at 12.5, is lit and the last is not.
    const struct {
        double level;
        int segments;
        const char* bars;
    } cases[] = {
        {0, 14, ".............."},       {0.0357, 14, ".............."}, {0.0358, 14, "g............."},
        {0.5, 14, "ggggggg......."},     {0.9, 14, "ggggggggyyyyr."}, {1, 14, "ggggggggyyyyrr"},
        {1, 1, "g"},                     {0.49, 1, "."},                 {1, 0, ""},
        {1, -3, ""},                     {2, 3, "ggr"}, {1, 5, "gggyr"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pattern(c.level, c.segments), QString::fromLatin1(c.bars)) << c.level << " of " << c.segments;
}

TEST(LevelMeterTest, TheRowIsAsWideAsItsBars)
{
    LevelMeter meter(14);
    // Bars are 4 wide with gaps of 2 between them: 56 + 26 = 82.
    EXPECT_EQ(meter.sizeHint(), QSize(14 * 4 + 13 * 2, 12));
    meter.setSegments(0);
    // The same sum would give -2 for no bars, so the width has to stop at 0.
    EXPECT_EQ(meter.sizeHint().width(), 0);
    meter.setSegments(-2);
    EXPECT_EQ(meter.segments(), 0);
}
