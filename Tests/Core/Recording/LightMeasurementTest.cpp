/*
 * Checks how light is measured on a 320 × 180 RGBA frame in two steps: face boxes given as
 * fractions of the picture are turned into a pixel region, then the pixels are turned into figures
 * from 0 to 1. The mean luma and the means of the left and right halves come from the region
 * alone, while the share of clipped pixels covers the whole frame. The region's face flag is
 * passed on to the result. Expected values are worked out by hand from simple painted pictures.
 */
#include "Recording/LightMeasurement.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace {

using LightMeasurement::kHeight;
using LightMeasurement::kWidth;

struct Rgb {
    std::uint8_t r, g, b;
};

// A 320 × 180 RGBA picture painted pixel by pixel (alpha left at 0: it must not matter).
std::vector<std::uint8_t> paint(const std::function<Rgb(int x, int y)>& colour)
{
    std::vector<std::uint8_t> pixels(size_t(kWidth) * kHeight * 4, 0);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const Rgb c = colour(x, y);
            std::uint8_t* p = pixels.data() + (size_t(y) * kWidth + x) * 4;
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    }
    return pixels;
}

Rgb grey(int v) { return {std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)}; }

// Bounds are half-open: columns 64 to 255 and rows 18 to 161, which leaves out a fifth of the
// width on each side and a tenth of the height at top and bottom.
const LightRegion kCentre{64, 256, 18, 162, false};

struct RegionCase {
    const char* what;
    std::vector<NormalisedBox> faces;
    LightRegion expected;
};

TEST(LightMeasurementTest, TheRegionIsTheWidestFaceTrimmedOrElseTheCentre)
{
    // A box is x, y, width, height, with y counted from the bottom. 15 % of the width is trimmed
    // from each side and 10 % of the height from top and bottom, then the bounds are cut to the
    // picture. For x 0.40 to 0.60, columns 128 to 192 lose 9.6 each side, giving 137 and 182. The
    // box above the top edge spans rows -9 to 54, trimmed to -2.7 and 47.7, so 0 and 47.
    const RegionCase cases[] = {
        {"no face", {}, kCentre},
        {"box 0.40-0.60 x 0.30-0.70", {{0.40, 0.30, 0.20, 0.40}}, {137, 182, 61, 118, true}},
        {"the 0.30 face beats the 0.20 one",
         {{0.05, 0.30, 0.20, 0.40}, {0.55, 0.30, 0.30, 0.40}},
         {190, 257, 61, 118, true}},
        {"equally wide: the first one", {{0.05, 0.30, 0.20, 0.40}, {0.60, 0.30, 0.20, 0.40}}, {25, 70, 61, 118, true}},
        {"touching the left edge", {{-0.05, 0.30, 0.30, 0.40}}, {0, 65, 61, 118, true}},
        {"above the top edge", {{0.40, 0.70, 0.20, 0.35}}, {137, 182, 0, 47, true}},
        {"narrower than 10 columns after the trim", {{0.50, 0.30, 0.04, 0.40}}, kCentre},
        {"lower than 10 rows after the trim", {{0.40, 0.50, 0.20, 0.05}}, kCentre},
        {"the widest face is too narrow though another would do",
         {{0.50, 0.30, 0.04, 0.40}, {0.1, 0.3, 0.03, 0.4}},
         kCentre},
    };
    for (const RegionCase& c : cases) {
        SCOPED_TRACE(c.what);
        const LightRegion r = LightMeasurement::region(c.faces);
        EXPECT_EQ(r.x0, c.expected.x0);
        EXPECT_EQ(r.x1, c.expected.x1);
        EXPECT_EQ(r.y0, c.expected.y0);
        EXPECT_EQ(r.y1, c.expected.y1);
        EXPECT_EQ(r.face, c.expected.face);
    }
    // Columns 137 to 158 are the left half of the 0.40-0.60 face.
    EXPECT_EQ(LightMeasurement::region({{0.40, 0.30, 0.20, 0.40}}).mid(), 159);
}

struct StatsCase {
    const char* what;
    std::function<Rgb(int, int)> colour;
    LightRegion region;
    double luma, clip, left, right;
};

TEST(LightMeasurementTest, StatisticsOfTheRegionAndClippingOfTheWholeFrame)
{
    // About 0.461. With red and blue swapped it would be about 0.379, so the case notices a wrong
    // channel order.
    const double mixed = (0.2126 * 200 + 0.7152 * 100 + 0.0722 * 50) / 255;
    // The lamp covers 20 × 20 = 400 of 57600 pixels. In the clipping case 32 of 320 columns reach
    // 250 in green alone, hence 0.1. The face region has its middle at 159, so 22 columns of 40
    // lie left of it and 23 of 160 from it on.
    const StatsCase cases[] = {
        {"white", [](int, int) { return grey(255); }, kCentre, 1, 1, 1, 1},
        {"black left half, white right half", [](int x, int) { return grey(x < 160 ? 0 : 255); }, kCentre, 0.5, 0.5, 0,
         1},
        // The lamp in the corner is outside the region but inside the frame.
        {"a bright lamp in the corner", [](int x, int y) { return grey(x < 20 && y < 20 ? 252 : 128); }, kCentre,
         128.0 / 255, 400.0 / 57600, 128.0 / 255, 128.0 / 255},
        // Anything just outside the centre region would pull the means towards 200.
        {"exactly columns 64-255 and rows 18-161",
         [](int x, int y) { return grey(x >= 64 && x < 256 && y >= 18 && y < 162 ? 50 : 200); }, kCentre, 50.0 / 255, 0,
         50.0 / 255, 50.0 / 255},
        {"Rec. 709 weights on R, G, B in that order",
         [](int, int) {
             return Rgb{200, 100, 50};
         },
         kCentre, mixed, 0, mixed, mixed},
        {"one channel at 250 clips, 249 does not",
         [](int x, int) {
             return x < 32 ? Rgb{10, 250, 10} : Rgb{249, 249, 249};
         },
         kCentre, 249.0 / 255, 0.1, 249.0 / 255, 249.0 / 255},
        {"halves split at the face's middle column",
         [](int x, int) { return grey(x < 159 ? 40 : 160); },
         {137, 182, 61, 118, true},
         (22 * 40 + 23 * 160) / 45.0 / 255,
         0,
         40.0 / 255,
         160.0 / 255},
    };
    for (const StatsCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> pixels = paint(c.colour);
        // The second argument is the length of a row in bytes, not in pixels.
        const std::optional<LightMetrics> m = LightMeasurement::measure(pixels.data(), kWidth * 4, c.region);
        ASSERT_TRUE(m);
        EXPECT_NEAR(m->luma, c.luma, 1e-9);
        EXPECT_NEAR(m->clip, c.clip, 1e-9);
        EXPECT_NEAR(m->left, c.left, 1e-9);
        EXPECT_NEAR(m->right, c.right, 1e-9);
        EXPECT_EQ(m->face, c.region.face);
    }
}

TEST(LightMeasurementTest, RowsWithPaddingAndARegionWithAnEmptyHalf)
{
    // Rows longer than the picture: the padding is never read.
    const int stride = kWidth * 4 + 64;
    // The padding is filled with 255, so reading any of it would raise the luma or the clip share.
    std::vector<std::uint8_t> padded(size_t(stride) * kHeight, 255);
    for (int y = 0; y < kHeight; ++y)
        std::fill_n(padded.begin() + y * stride, kWidth * 4, std::uint8_t(100));
    const auto m = LightMeasurement::measure(padded.data(), stride, kCentre);
    ASSERT_TRUE(m);
    EXPECT_NEAR(m->luma, 100.0 / 255, 1e-9);
    EXPECT_EQ(m->clip, 0);

    // One column: its middle is that column, so the left half holds nothing.
    EXPECT_FALSE(LightMeasurement::measure(padded.data(), stride, {10, 11, 0, 180, true}));
    // Equal bounds hold no column at all; like a null picture, this gives no result rather than a
    // division by zero.
    EXPECT_FALSE(LightMeasurement::measure(padded.data(), stride, {10, 10, 0, 180, true}));
    EXPECT_FALSE(LightMeasurement::measure(nullptr, stride, kCentre));
}

} // namespace
