/*
 * Checks the picture maths in four independent tests: tone mixing, splitting rows into bands, the
 * tone curve, and white point gains. The mixing test rebuilds the same result from plain OpenCV
 * calls, using two helpers that turn the tones and the matrix into forms OpenCV accepts, and
 * compares pixels. The band test changes OpenCV's global thread count for a moment and puts it
 * back. The last two check known values, properties that must hold between them, and inputs that
 * must be refused.
 */
#include "Picture/PictureMath.h"

#include "Core/PictureFrames.h"

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <set>
#include <utility>

using namespace PictureMath;

namespace {

// The table's channels are in pixel order (blue, green, red), and the fourth maps each value to
// itself, so cv::LUT leaves alpha as it was.
cv::Mat asLut(const ChannelTones& t)
{
    const auto codes = t.bgrCodes();
    cv::Mat lut(1, 256, CV_8UC4);
    for (int i = 0; i < 256; ++i)
        lut.at<cv::Vec4b>(0, i) = cv::Vec4b(codes[0][i], codes[1][i], codes[2][i], uchar(i));
    return lut;
}

// The matrix is in red, green, blue order but the pixels are blue first, so both indices are
// mirrored: m(0, 2), red's share of the new blue, comes from rgb[2][0]. The last row and column
// carry alpha through.
cv::Mat asTransform(const Matrix3& rgb)
{
    cv::Mat m = cv::Mat::zeros(4, 4, CV_32F);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m.at<float>(i, j) = float(rgb[2 - i][2 - j]);
    m.at<float>(3, 3) = 1;
    return m;
}

// The fused pass must give what OpenCV's own three calls give, to within the one code that fixed
// against floating point rounding may differ, whatever the width (vector chunks and their tails)
// and also for factors too large for the vector path.
TEST(PictureMath, ToneMixerMatchesLutTransformLut)
{
    ChannelTones before;
    before.gainLinear({1.2, 1.0, 0.9});
    ChannelTones after;
    after.map(
        [](int c, double v) { return 0.05 + v * (0.9 - 0.02 * c); }); // gentle, so a one-code input step stays small
    const Matrix3 mixes[]
        = {saturationMatrix(1.4), multiply(hueRotationMatrix(0.5), saturationMatrix(0.6)), saturationMatrix(9)};
    // A fixed seed gives the same pixels on every run, so a failure can be repeated.
    cv::RNG rng(3);
    for (int width : {1, 7, 8, 63, 64, 65, 130}) {
        cv::Mat frame(5, width, CV_8UC4);
        rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
        for (const Matrix3& mix : mixes) {
            for (bool withAfter : {false, true}) {
                cv::Mat expected;
                cv::LUT(frame, asLut(before), expected);
                // The destination is 8-bit, so values are rounded and clipped to 0…255 here,
                // before the second table looks them up.
                cv::transform(expected, expected, asTransform(mix));
                if (withAfter)
                    cv::LUT(expected, asLut(after), expected);
                cv::Mat out, luma;
                ToneMixer(before, &mix, withAfter ? &after : nullptr).apply(frame, out, &luma);
                EXPECT_LE(cv::norm(out, expected, cv::NORM_INF), 1) << width << " after " << withAfter;
                for (int x = 0; x < width; ++x) {
                    const cv::Vec4b p = out.at<cv::Vec4b>(2, x);
                    EXPECT_EQ(p[3], frame.at<cv::Vec4b>(2, x)[3]);
                    // Luma is expected from the finished output pixel, not the input, with the
                    // weights in blue, green, red order.
                    EXPECT_NEAR(luma.at<uchar>(2, x), 0.0722 * p[0] + 0.7152 * p[1] + 0.2126 * p[2], 1.0);
                }
            }
        }
    }
}

// A blur over a band rounds by the band's size, so the bands must not depend on the thread count
// or on how the pool splits the work, or the same frame would come out differently.
TEST(PictureMath, BandsAreTheSameWhateverTheThreads)
{
    auto bandsOf = [](int rows) {
        std::mutex lock;
        std::set<std::pair<int, int>> seen;
        forEachBand(rows, [&](const cv::Range& r) {
            // Bands may run on several threads at once, and std::set is not safe for concurrent
            // inserts.
            std::lock_guard<std::mutex> hold(lock);
            seen.insert({r.start, r.end});
        });
        return seen;
    };
    const auto many = bandsOf(1080);
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    const auto one = bandsOf(1080);
    cv::setNumThreads(threads);
    EXPECT_EQ(many, one);
    int next = 0;
    // The set is sorted by start, so this walk proves that the bands are non-empty and cover
    // 0…1080 with no gap or overlap.
    for (const auto& [start, end] : many) {
        EXPECT_EQ(start, next);
        EXPECT_GT(end, start);
        next = end;
    }
    EXPECT_EQ(next, 1080);
    EXPECT_EQ(bandsOf(3), (std::set<std::pair<int, int>>{{0, 3}}));
    EXPECT_TRUE(bandsOf(0).empty());
}

TEST(PictureMath, ToneCurvePassesThroughItsPointsWithoutOvershoot)
{
    const auto curve = ToneCurve::through({{0, 0.07}, {0.25, 0.24}, {0.5, 0.51}, {0.75, 0.79}, {1, 0.95}});
    ASSERT_TRUE(curve.has_value());
    EXPECT_DOUBLE_EQ((*curve)(0.25), 0.24);
    EXPECT_DOUBLE_EQ((*curve)(0.75), 0.79);
    // Outside the first and last points the curve holds their values.
    EXPECT_DOUBLE_EQ((*curve)(-1), 0.07);
    EXPECT_DOUBLE_EQ((*curve)(2), 0.95);
    // Starts below every expected output, so the first comparison passes. A curve that never falls
    // cannot overshoot between rising points.
    double last = -1;
    for (int i = 0; i <= 100; ++i) {
        const double y = (*curve)(i / 100.0);
        EXPECT_GE(y, last);
        last = y;
    }
    // Refused in turn: x going backwards, the same x twice, and a value that is not a number.
    EXPECT_FALSE(ToneCurve::through({{0.3, 0}, {0.28, 0.26}, {1, 1}}).has_value());
    EXPECT_FALSE(ToneCurve::through({{0.28, 0}, {0.28, 0.26}, {1, 1}}).has_value());
    EXPECT_FALSE(ToneCurve::through({{0, NAN}, {1, 1}}).has_value());
}

TEST(PictureMath, WhitePointGainsKeepGreyLuminance)
{
    const auto same = whitePointGains(6500, 0, 6500, 0);
    ASSERT_TRUE(same.has_value());
    for (double g : *same)
        EXPECT_NEAR(g, 1, 1e-9);
    const auto warm = whitePointGains(6500, 0, 5900, 0);
    ASSERT_TRUE(warm.has_value());
    EXPECT_GT((*warm)[0], 1);
    EXPECT_LT((*warm)[2], 1);
    // The gains, weighted by luminance, sum to 1, so a grey changes colour but not brightness.
    EXPECT_NEAR(kLumR * (*warm)[0] + kLumG * (*warm)[1] + kLumB * (*warm)[2], 1, 1e-9);
    const auto magenta = whitePointGains(6500, 0, 6500, 30);
    ASSERT_TRUE(magenta.has_value());
    EXPECT_LT((*magenta)[1], 1);
    EXPECT_FALSE(whitePointGains(6500, 0, 0, 0).has_value());
    EXPECT_FALSE(whitePointGains(6500, 0, -100, 0).has_value());
    EXPECT_FALSE(whitePointGains(6500, 0, INFINITY, 0).has_value());
}

} // namespace
