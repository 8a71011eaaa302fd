/*
 * Checks the three picture shapes: their fixed order, labels and stored names, and the output size
 * computed for a camera frame. Stored names go through fromRawValue, which gives no value for text
 * it does not know, and outputDims turns a frame size and a shape into an even width and height.
 */
#include "Picture/AspectRatio.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace {

TEST(AspectRatio, RawValuesLabelsAndOrder)
{
    const auto& all = AspectRatio::allCases();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], AspectRatio::wide);
    EXPECT_EQ(all[1], AspectRatio::square);
    EXPECT_EQ(all[2], AspectRatio::vertical);
    EXPECT_EQ(AspectRatio(AspectRatio::wide).label(), QStringLiteral("16:9 (poziomo)"));
    EXPECT_EQ(AspectRatio(AspectRatio::square).label(), QStringLiteral("1:1 (kwadrat)"));
    EXPECT_EQ(AspectRatio(AspectRatio::vertical).label(), QStringLiteral("9:16 (pionowo)"));
    for (AspectRatio a : all)
        EXPECT_EQ(AspectRatio::fromRawValue(a.rawValue()), a);
    EXPECT_EQ(AspectRatio(AspectRatio::vertical).rawValue(), QStringLiteral("vertical"));
    // Three entries in the set show that the values are distinct and that equal values can be
    // found by hash.
    const std::unordered_set<AspectRatio> set(all.begin(), all.end());
    EXPECT_EQ(set.size(), 3u);
}

TEST(AspectRatio, DecodesOnlyTheExactRawValues)
{
    // Letter case and blanks count, and a label is not accepted in place of a raw value.
    for (const char* raw : {"Wide", "", "portrait", "SQUARE", " wide", "16:9 (poziomo)"})
        EXPECT_FALSE(AspectRatio::fromRawValue(QString::fromUtf8(raw)).has_value()) << raw;
    EXPECT_EQ(AspectRatio::fromRawValue(QStringLiteral("square")), AspectRatio::square);
}

TEST(AspectRatio, OutputDimsKeepTheFullHeight)
{
    struct Case {
        int w, h;
        AspectRatio aspect;
        int outW, outH;
    };
    // The height is kept, apart from rounding down to even, and the width follows from it, capped
    // at the source width. For 3840x2160 vertical, 2160 * 9 / 16 is 1215, which becomes 1214. For
    // 720x1280 wide, the width would be about 2275, so it stays 720. Neither side falls below 2,
    // even for an empty frame.
    const Case cases[] = {
        {1920, 1080, AspectRatio::wide, 1920, 1080},
        {1920, 1080, AspectRatio::square, 1080, 1080},
        {1920, 1080, AspectRatio::vertical, 606, 1080}, // 607.5 -> 607 -> even
        {1280, 720, AspectRatio::wide, 1280, 720},
        {1280, 720, AspectRatio::square, 720, 720},
        {1280, 720, AspectRatio::vertical, 404, 720},
        {3840, 2160, AspectRatio::vertical, 1214, 2160},
        {1921, 1081, AspectRatio::wide, 1920, 1080},
        {720, 1280, AspectRatio::wide, 720, 1280}, // portrait camera: never wider than itself
        {720, 1280, AspectRatio::square, 720, 1280},
        {720, 1280, AspectRatio::vertical, 720, 1280},
        {1, 1, AspectRatio::wide, 2, 2},
        {1, 1, AspectRatio::square, 2, 2},
        {1, 1, AspectRatio::vertical, 2, 2},
        {0, 0, AspectRatio::vertical, 2, 2},
        {641, 480, AspectRatio::square, 480, 480},
    };
    for (const Case& c : cases) {
        const auto [w, h] = AspectRatio::outputDims(c.w, c.h, c.aspect);
        EXPECT_EQ(w, c.outW) << c.w << "x" << c.h << " " << c.aspect.rawValue().toStdString();
        EXPECT_EQ(h, c.outH) << c.w << "x" << c.h << " " << c.aspect.rawValue().toStdString();
    }
}

} // namespace
