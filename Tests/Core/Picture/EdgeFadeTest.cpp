/*
 * Checks the darkening of the left and right picture edges, first on pixels and then as a stored
 * setting. Positions are shares of the half width measured from the centre: beyond solid the full
 * strength applies, and over the ramp inside it the effect fades to nothing. When there is nothing
 * to do, apply hands back the input's own pixels, which the tests detect by comparing data
 * pointers. Saving and loading go through the shared Settings object, so a test that uses them has
 * to install one first.
 */
#include "Picture/EdgeFade.h"

#include "Base/Settings.h"
#include "Core/PictureFrames.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <limits>

using namespace PictureFrames;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// 200 pixels wide: half width 100, centre line at 100.
cv::Mat testFrame() { return grey(200, 6, 200, 180); }

TEST(EdgeFade, OffOrTooSmallReturnsTheVeryInput)
{
    // Strength 0.001 still counts as off, and a value that is not finite in any of the three
    // fields turns the effect off as a whole.
    const cv::Mat frame = testFrame();
    const EdgeFade cases[] = {{0, 0.667, 0.3},
                              {0.001, 0.667, 0.3},
                              {-1, 0.667, 0.3},
                              {kNaN, 0.5, 0.3},
                              {0.5, kNaN, 0.3},
                              {0.5, 0.667, kNaN},
                              {0.5, 0.667, std::numeric_limits<double>::infinity()}};
    for (const EdgeFade& f : cases)
        EXPECT_EQ(f.apply(frame).data, frame.data) << f.strength << " " << f.solid << " " << f.ramp;

    // With the effect fully on, only the frame itself can stop it. Two rows are too few even at 50
    // columns, 3x3 is enough, and a three-channel frame is passed through.
    const EdgeFade on{1, 0.5, 0.3};
    const cv::Mat tiny = grey(2, 2, 200);
    EXPECT_EQ(on.apply(tiny).data, tiny.data);
    const cv::Mat thin = grey(50, 2, 200);
    EXPECT_EQ(on.apply(thin).data, thin.data);
    const cv::Mat three = grey(3, 3, 200);
    EXPECT_NE(on.apply(three).data, three.data);
    const cv::Mat foreign(10, 10, CV_8UC3, cv::Scalar(9, 9, 9));
    EXPECT_EQ(on.apply(foreign).data, foreign.data);

    // Just above the threshold a new picture is made. The pointers are compared because so weak a
    // fade may leave the pixel values unchanged.
    EXPECT_NE((EdgeFade{0.0011, 0.667, 0.3}).apply(frame).data, frame.data);
}

TEST(EdgeFade, DarkensOnlyTheSideBands)
{
    const cv::Mat frame = testFrame();
    const cv::Mat before = frame.clone();
    const cv::Mat out = EdgeFade{0.5, 0.667, 0.3}.apply(frame);
    EXPECT_TRUE(samePixels(frame, before));
    EXPECT_TRUE(sameAlpha(out, frame));
    EXPECT_TRUE(allGrey(out));
    for (int x = 0; x < 200; ++x) {
        // Measured at the pixel's centre, which makes both sides symmetric: columns 0 and 199 both
        // lie at 0.995. The ramp runs from 0.667 - 0.3 = 0.367 up to 0.667.
        const double fromCentre = std::abs(x + 0.5 - 100) / 100; // share of the half width
        const int v = channel(out, x, 3, 1);
        if (fromCentre >= 0.667)
            EXPECT_NEAR(v, 100, 1) << x; // fully darkened: 200 * (1 - 0.5)
        else if (fromCentre <= 0.367)
            EXPECT_EQ(v, 200) << x; // untouched
        else
            EXPECT_TRUE(v >= 99 && v <= 200) << x << " " << v;
        EXPECT_EQ(v, channel(out, 199 - x, 3, 1)) << x; // the same on both sides
    }
    // Smooth: darker step by step towards the edge.
    for (int x = 1; x < 100; ++x)
        EXPECT_LE(channel(out, x - 1, 0, 1), channel(out, x, 0, 1)) << x;
}

TEST(EdgeFade, FullStrengthBlackensTheBandsAndKeepsAlpha)
{
    const cv::Mat frame = colourful(200, 20);
    const cv::Mat out = EdgeFade{1, 0.667, 0.3}.apply(frame);
    EXPECT_TRUE(sameAlpha(out, frame));
    for (int y = 0; y < 20; ++y)
        for (int x : {0, 10, 32, 167, 199}) {
            // Columns 32 and 167 are both 0.675 from the centre, just inside the fully dark band
            // that starts at 0.667.
            const cv::Vec4b p = out.at<cv::Vec4b>(y, x);
            EXPECT_EQ(p[0] + p[1] + p[2], 0) << x << "," << y;
        }
    // Columns 64 to 135 reach out to 0.355, short of the 0.367 where the ramp begins, so they must
    // be identical.
    EXPECT_TRUE(samePixels(out.colRange(64, 136), frame.colRange(64, 136)));
}

TEST(EdgeFade, SolidAndRampAreClamped)
{
    const cv::Mat frame = testFrame();
    struct Pair {
        EdgeFade given, behavesAs;
    };
    // Solid is held between 0.1 and 0.98, and ramp is at least 0.02. In the last pair a ramp of
    // 0.5 would put the inner edge at -0.4, so it is cut to 0.1 - 0.02 = 0.08.
    const Pair pairs[] = {
        {{0.8, 0.05, 0.3}, {0.8, 0.1, 0.3}},   {{0.8, 1.2, 0.3}, {0.8, 0.98, 0.3}},
        {{0.8, 0.667, 0}, {0.8, 0.667, 0.02}}, {{0.8, 0.667, -3}, {0.8, 0.667, 0.02}},
        {{0.8, 0.1, 0.5}, {0.8, 0.1, 0.08}}, // inner edge stops at 0.02 of the half width
    };
    for (const Pair& p : pairs)
        EXPECT_TRUE(samePixels(p.given.apply(frame), p.behavesAs.apply(frame))) << p.given.solid << " " << p.given.ramp;

    // ramp 0: the transition is only 0.02 of the half width (2 pixels here).
    const cv::Mat sharp = EdgeFade{0.5, 0.5, 0}.apply(frame);
    // Column 49 lies at 0.505 and column 52 at 0.475, one on either side of the narrow transition.
    EXPECT_NEAR(channel(sharp, 49, 0, 1), 100, 1); // beyond 0.5
    EXPECT_EQ(channel(sharp, 52, 0, 1), 200);      // within 0.48
}

TEST(EdgeFade, JsonRoundTripAndSettings)
{
    // The shared pointer refers to this local object, so it has to be cleared before the test
    // returns.
    Settings settings;
    Settings::setShared(&settings);
    EXPECT_EQ(EdgeFade::load(), EdgeFade{}); // nothing stored
    EXPECT_EQ(EdgeFade{}, (EdgeFade{0, 0.667, 0.3}));
    const EdgeFade f{0.42, 0.71, 0.18};
    const QJsonObject o = f.toJson();
    EXPECT_EQ(o.size(), 3);
    EXPECT_EQ(EdgeFade::fromJson(o), f);
    EXPECT_TRUE(f.save());
    EXPECT_EQ(EdgeFade::load(), f);

    // JSON has no number for NaN, so save refuses and the value stored earlier must survive.
    EdgeFade bad = f;
    bad.ramp = kNaN;
    EXPECT_FALSE(bad.save());
    EXPECT_EQ(EdgeFade::load(), f);

    // An array, a text and a bare number are not objects, so loading falls back to the defaults.
    for (const QJsonValue& v : {QJsonValue(QJsonArray{1}), QJsonValue(QStringLiteral("x")), QJsonValue(2.0)}) {
        settings.setValue(QStringLiteral("edgeFade"), v);
        EXPECT_EQ(EdgeFade::load(), EdgeFade{});
    }
    settings.setValue(QStringLiteral("edgeFade"),
                      QJsonObject{{QStringLiteral("strength"), 0.3}, {QStringLiteral("ramp"), QStringLiteral("wide")}});
    EXPECT_EQ(EdgeFade::load(), EdgeFade{}); // one bad key: all defaults
    Settings::setShared(nullptr);
}

TEST(EdgeFade, StoredValuesReadWithTheOlderStartKey)
{
    struct Case {
        const char* json;
        // Empty when the stored value is rejected as a whole, as opposed to a value filled up with
        // defaults.
        std::optional<EdgeFade> result;
    };
    // A missing or null key takes its default and an unknown key is ignored, but a key of the
    // wrong type rejects the whole value. "start" stands in for "solid" when that is missing or
    // null.
    const Case cases[] = {
        {"{}", EdgeFade{0, 0.667, 0.3}},
        {R"({"start":0.5})", EdgeFade{0, 0.5, 0.3}},
        {R"({"start":0.5,"solid":0.7})", EdgeFade{0, 0.7, 0.3}},
        {R"({"solid":null,"start":0.4})", EdgeFade{0, 0.4, 0.3}},
        {R"({"strength":null,"solid":null,"ramp":0.2})", EdgeFade{0, 0.667, 0.2}},
        {R"({"strength":0.6,"solid":0.8,"ramp":0.1,"other":"x"})", EdgeFade{0.6, 0.8, 0.1}},
        {R"({"ramp":"text"})", std::nullopt},
        {R"({"strength":0.5,"solid":"0.7"})", std::nullopt},
        {R"({"strength":true})", std::nullopt},
        {R"({"solid":0.6,"start":"old"})", EdgeFade{0, 0.6, 0.3}}, // "start" is only read without "solid"
        {R"({"start":[1]})", std::nullopt},
        {"[]", std::nullopt},
        {"nonsense", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EdgeFade::fromJsonBytes(QByteArray(c.json)), c.result) << c.json;
}

} // namespace
