#include "Picture/FilterKind.h"

#include "Core/PictureFrames.h"

#include <gtest/gtest.h>

#include <thread>
#include <unordered_set>

using namespace PictureFrames;

namespace {

TEST(FilterKind, RawValuesAndOrder)
{
    const auto& all = FilterKind::allCases();
    const char* raws[] = {"none", "vignette", "positiveFilm", "sepia"};
    ASSERT_EQ(all.size(), 4u);
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].rawValue(), QLatin1String(raws[i]));
        EXPECT_EQ(all[i].id(), all[i].rawValue());
        EXPECT_EQ(FilterKind::fromRawValue(QLatin1String(raws[i])), all[i]);
    }
    for (const char* raw : {"Sepia", "", "positivefilm", "None", "vignette "})
        EXPECT_FALSE(FilterKind::fromRawValue(QLatin1String(raw)).has_value()) << raw;
    EXPECT_EQ(std::unordered_set<FilterKind>(all.begin(), all.end()).size(), 4u);
}

TEST(FilterKind, NoneAndForeignFramesReturnTheVeryInput)
{
    const cv::Mat frame = colourful();
    EXPECT_EQ(FilterKind(FilterKind::none).apply(frame).data, frame.data);
    const cv::Mat bgr(8, 8, CV_8UC3, cv::Scalar(1, 2, 3));
    for (FilterKind f : FilterKind::allCases())
        EXPECT_EQ(f.apply(bgr).data, bgr.data) << f.rawValue().toStdString();
}

TEST(FilterKind, EveryLookKeepsSizeAlphaAndInput)
{
    const cv::Mat frame = colourful(90, 50);
    const cv::Mat before = frame.clone();
    for (FilterKind f : {FilterKind::vignette, FilterKind::positiveFilm, FilterKind::sepia}) {
        SCOPED_TRACE(f.rawValue().toStdString());
        const cv::Mat out = f.apply(frame);
        EXPECT_EQ(out.size(), frame.size());
        EXPECT_EQ(out.type(), CV_8UC4);
        // The film look's blur softens alpha too, as any blur of the whole picture would; an opaque
        // frame stays opaque (checked below).
        if (f != FilterKind::positiveFilm)
            EXPECT_TRUE(sameAlpha(out, frame));
        const cv::Mat opaque = grey(30, 20, 90);
        EXPECT_TRUE(sameAlpha(f.apply(opaque), opaque));
        EXPECT_FALSE(samePixels(out, frame));
        EXPECT_TRUE(samePixels(frame, before));
    }
}

TEST(FilterKind, VignetteDarkensTheCornersAndKeepsGreysGrey)
{
    const cv::Mat frame = grey(192, 108, 200);
    const cv::Mat out = FilterKind(FilterKind::vignette).apply(frame);
    EXPECT_TRUE(allGrey(out));
    const int centre = channel(out, 96, 54, 1);
    EXPECT_NEAR(centre, 200, 1);
    for (auto [x, y] : {std::pair{0, 0}, {191, 0}, {0, 107}, {191, 107}})
        EXPECT_LT(channel(out, x, y, 1), centre * 6 / 10) << x << "," << y;
    // Darker step by step towards a corner, and the same on both sides.
    for (int i = 1; i < 54; ++i)
        EXPECT_LE(channel(out, 96 + i * 96 / 54, 54 + i, 1), channel(out, 96 + (i - 1) * 96 / 54, 54 + i - 1, 1));
    for (int x = 0; x < 96; ++x)
        EXPECT_EQ(channel(out, x, 20, 1), channel(out, 191 - x, 20, 1));
    // The middle of a long edge keeps more than a corner.
    EXPECT_GT(channel(out, 0, 54, 1), channel(out, 0, 0, 1));
}

TEST(FilterKind, SepiaGivesAMildWarmTone)
{
    const cv::Mat out = FilterKind(FilterKind::sepia).apply(grey(8, 8, 128));
    const int b = channel(out, 3, 3, 0), g = channel(out, 3, 3, 1), r = channel(out, 3, 3, 2);
    EXPECT_GE(r, g);
    EXPECT_GT(g, b);
    EXPECT_GT(r - b, 10);
    EXPECT_LT(std::abs(r - 128) + std::abs(b - 128), 60); // mild: the picture is still mostly itself

    // A strong blue is pulled towards brown.
    const cv::Mat blue = FilterKind(FilterKind::sepia).apply(solid(4, 4, cv::Vec4b(220, 60, 40, 255)));
    EXPECT_LT(channel(blue, 0, 0, 0), 220);
    EXPECT_GT(channel(blue, 0, 0, 2), 40);
}

TEST(FilterKind, PositiveFilmIsWarmSoftAndLiftsBlacks)
{
    const FilterKind film(FilterKind::positiveFilm);
    // A flat picture stays flat up to the borders: the blur repeats the edge pixels outwards.
    const cv::Mat flat = film.apply(grey(40, 30, 128));
    const cv::Vec4b p = flat.at<cv::Vec4b>(15, 20);
    for (int y = 0; y < flat.rows; ++y)
        for (int x = 0; x < flat.cols; ++x)
            ASSERT_EQ(flat.at<cv::Vec4b>(y, x), p) << x << "," << y;
    EXPECT_GT(p[2], p[0]); // warm

    const cv::Mat black = film.apply(grey(8, 8, 0));
    EXPECT_GT(channel(black, 4, 4, 1), 5);
    const cv::Mat white = film.apply(grey(8, 8, 255));
    EXPECT_LT(channel(white, 4, 4, 1), 250);

    // Slightly soft: a lone bright dot spreads a little into its neighbours.
    cv::Mat dot = grey(9, 9, 0);
    dot.at<cv::Vec4b>(4, 4) = cv::Vec4b(255, 255, 255, 255);
    const cv::Mat soft = film.apply(dot);
    EXPECT_GT(channel(soft, 5, 4, 1), channel(soft, 7, 4, 1));
    EXPECT_LT(channel(soft, 4, 4, 1), channel(white, 4, 4, 1));
}

} // namespace

namespace {

// Preview and recording filter their frames at the same time, on frames of different sizes.
TEST(FilterKind, SimultaneousCallsGiveWhatEachGivesAlone)
{
    const cv::Mat frameA = colourful(320, 240);
    const cv::Mat frameB = colourful(180, 310);
    for (FilterKind f : {FilterKind::vignette, FilterKind::positiveFilm, FilterKind::sepia}) {
        const cv::Mat aloneA = f.apply(frameA);
        const cv::Mat aloneB = f.apply(frameB);
        bool sameA = true, sameB = true;
        std::thread ta([&] {
            for (int i = 0; i < 15; ++i)
                sameA = samePixels(f.apply(frameA), aloneA) && sameA;
        });
        std::thread tb([&] {
            for (int i = 0; i < 15; ++i)
                sameB = samePixels(f.apply(frameB), aloneB) && sameB;
        });
        ta.join();
        tb.join();
        EXPECT_TRUE(sameA) << f.rawValue().toStdString();
        EXPECT_TRUE(sameB) << f.rawValue().toStdString();
    }
}

} // namespace
