/*
 * Checks the picture adjustments, from single steps on grey pixels to complete tunes on coloured
 * frames, and then their storage as JSON. apply takes a BGRA frame and returns a new one, leaving
 * the input and its alpha alone; a neutral tune or another kind of frame gives back the very
 * input. Numbers that a step cannot work with switch off just that step. Saving and loading use
 * the shared Settings object, which a test has to install beforehand and clear before its own
 * Settings object goes away.
 */
#include "Picture/ImageTune.h"

#include "Base/Settings.h"
#include "Core/PictureFrames.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>

using namespace PictureFrames;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Starts from the neutral tune and changes just what the callback sets, so a test can look at one
// step without the others.
ImageTune tuneWith(const std::function<void(ImageTune&)>& set)
{
    ImageTune t;
    set(t);
    return t;
}

// Decodes an 8-bit sRGB value to linear light, with the straight segment near black. Code 128
// gives about 0.216, not 0.5, which is why expected values for exposure and white balance cannot
// be read off the codes directly.
double linear(int code)
{
    const double e = code / 255.0;
    return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
}

// Channels are stored as blue, green, red, so index 2 is red. The weights add up to 1, hence a
// grey pixel's luminance is simply its decoded level.
double linearLuminance(const cv::Mat& m, int x, int y)
{
    return 0.2126 * linear(channel(m, x, y, 2)) + 0.7152 * linear(channel(m, x, y, 1))
        + 0.0722 * linear(channel(m, x, y, 0));
}

// Grey level out of the ramp for grey level `v` in.
int rampOut(const cv::Mat& out, int v) { return channel(out, v, 0, 1); }

TEST(ImageTune, NeutralReturnsTheVeryInput)
{
    EXPECT_TRUE(ImageTune::neutral.isNeutral());
    EXPECT_TRUE(ImageTune().isNeutral());
    const cv::Mat frame = colourful();
    const cv::Mat out = ImageTune::neutral.apply(frame);
    // A cv::Mat copy shares its pixels, so equal pointers mean that nothing was computed or
    // copied.
    EXPECT_EQ(out.data, frame.data);
}

TEST(ImageTune, NegativeSharpnessIsNotNeutralButChangesNothing)
{
    // This tune does not take the neutral shortcut, so the pixels are compared instead of the
    // pointers: a sharpness below zero must have no effect.
    const ImageTune t = tuneWith([](ImageTune& t) { t.sharpness = -1; });
    EXPECT_FALSE(t.isNeutral());
    const cv::Mat frame = colourful();
    EXPECT_TRUE(samePixels(t.apply(frame), frame));
}

TEST(ImageTune, LeavesTheInputAndAlphaAlone)
{
    // All nine fields are set, so the steps run together on one frame.
    const ImageTune t{0.4, 1.2, 0.3, 0.04, 1.3, 0.7, 30, 1.05, 0.95};
    const cv::Mat frame = colourful();
    // A deep copy is needed here, because a plain cv::Mat copy would change along with the input
    // and hide a write into it.
    const cv::Mat before = frame.clone();
    const cv::Mat out = t.apply(frame);
    EXPECT_TRUE(samePixels(frame, before));
    EXPECT_EQ(out.size(), frame.size());
    EXPECT_EQ(out.type(), CV_8UC4);
    EXPECT_TRUE(sameAlpha(out, frame));
    EXPECT_FALSE(samePixels(out, frame));
}

TEST(ImageTune, OtherFramesThanBgraAreReturnedAsTheyAre)
{
    // The tune must not be neutral, otherwise the input would come back for that reason and not
    // because of its pixel format.
    const ImageTune t = tuneWith([](ImageTune& t) { t.exposure = 1; });
    const cv::Mat bgr(4, 4, CV_8UC3, cv::Scalar(10, 20, 30));
    EXPECT_EQ(t.apply(bgr).data, bgr.data);
    EXPECT_TRUE(t.apply(cv::Mat()).empty());
}

// Each step alone on the grey ramp: which greys must stay, which must move which way, and whether
// grey stays grey.
struct GreyStepCase {
    const char* name;
    ImageTune tune;
    // Receives the processed grey ramp, after the loop below has already checked that it stayed
    // grey and kept its alpha.
    std::function<void(const cv::Mat& out)> check;
};

TEST(ImageTune, EachToneStepActsOnGreysAsItShould)
{
    const GreyStepCase cases[] = {
        {"exposure +1 brightens", tuneWith([](ImageTune& t) { t.exposure = 1; }),
         [](const cv::Mat& o) {
             EXPECT_EQ(rampOut(o, 0), 0);
             // Code 128 is about 0.216 in linear light; doubled to 0.432 it encodes to about 175.
             EXPECT_NEAR(rampOut(o, 128), 175, 2); // twice the light of mid grey
             // Stops before 255, since white cannot get any brighter.
             for (int v = 1; v < 255; ++v)
                 EXPECT_GT(rampOut(o, v), v) << v;
         }},
        {"exposure -1 darkens", tuneWith([](ImageTune& t) { t.exposure = -1; }),
         [](const cv::Mat& o) {
             EXPECT_NEAR(rampOut(o, 255), 188, 2); // half the light of white
             // Starts at 2 because half of code 1 may round back to 1.
             for (int v = 2; v < 256; ++v)
                 EXPECT_LT(rampOut(o, v), v) << v;
         }},
        {"shadows +0.5 lift the darks only", tuneWith([](ImageTune& t) { t.shadows = 0.5; }),
         [](const cv::Mat& o) {
             EXPECT_EQ(rampOut(o, 0), 0);
             EXPECT_EQ(rampOut(o, 255), 255);
             EXPECT_GT(rampOut(o, 60), 60 + 10);
             // Comparing the gains at 60 and at 200 shows that the lift fades out towards the
             // bright end.
             EXPECT_GT(rampOut(o, 60) - 60, rampOut(o, 200) - 200);
         }},
        {"shadows -0.5 deepen them", tuneWith([](ImageTune& t) { t.shadows = -0.5; }),
         [](const cv::Mat& o) {
             EXPECT_EQ(rampOut(o, 0), 0);
             EXPECT_EQ(rampOut(o, 255), 255);
             EXPECT_LT(rampOut(o, 60), 60 - 10);
         }},
        {"contrast 1.3 spreads around mid grey", tuneWith([](ImageTune& t) { t.contrast = 1.3; }),
         [](const cv::Mat& o) {
             // Values spread around 0.5: 64 is 0.251, and (0.251 - 0.5) * 1.3 + 0.5 is 0.176,
             // about code 45.
             EXPECT_NEAR(rampOut(o, 128), 128, 1);
             EXPECT_LT(rampOut(o, 64), 64 - 10);
             EXPECT_GT(rampOut(o, 192), 192 + 10);
         }},
        {"contrast 0.5 flattens", tuneWith([](ImageTune& t) { t.contrast = 0.5; }),
         [](const cv::Mat& o) {
             // Half the distance to 0.5 puts black at 0.25 and white at 0.75, which are codes 64
             // and 191.
             EXPECT_NEAR(rampOut(o, 0), 64, 1);
             EXPECT_NEAR(rampOut(o, 255), 191, 1);
         }},
        {"saturation leaves greys", tuneWith([](ImageTune& t) { t.saturation = 1.8; }),
         [](const cv::Mat& o) {
             // A grey's channels equal its luminance, so there is no colour difference to enlarge.
             for (int v = 0; v < 256; ++v)
                 EXPECT_EQ(rampOut(o, v), v) << v;
         }},
        {"black +0.05 crushes the darkest to black", tuneWith([](ImageTune& t) { t.black = 0.05; }),
         [](const cv::Mat& o) {
             // 0.05 * 255 is 12.75, so codes up to 12 lie below the black point.
             for (int v = 0; v <= 12; ++v)
                 EXPECT_EQ(rampOut(o, v), 0) << v;
             EXPECT_GT(rampOut(o, 30), 0);
             EXPECT_EQ(rampOut(o, 255), 255);
             EXPECT_NEAR(rampOut(o, 128), 128, 1);
         }},
        {"black -0.05 lifts black to a grey", tuneWith([](ImageTune& t) { t.black = -0.05; }),
         [](const cv::Mat& o) {
             // Black rises by the same 0.05 of full scale, 12.75, which rounds to 13.
             EXPECT_NEAR(rampOut(o, 0), 13, 1);
             EXPECT_EQ(rampOut(o, 255), 255);
         }},
    };
    // Holds grey level v in column v, which is what rampOut relies on.
    const cv::Mat ramp = greyRamp();
    for (const GreyStepCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.tune.isNeutral());
        const cv::Mat out = c.tune.apply(ramp);
        EXPECT_TRUE(allGrey(out));
        EXPECT_TRUE(sameAlpha(out, ramp));
        c.check(out);
    }
}

TEST(ImageTune, SaturationZeroTurnsColoursGreyAndMoreSpreadsThem)
{
    const cv::Mat frame = colourful();
    EXPECT_TRUE(allGrey(tuneWith([](ImageTune& t) { t.saturation = 0; }).apply(frame)));

    // Red and blue start 120 apart. With saturation 1.5 the gap grows to about 180 and no channel
    // reaches 0 or 255; clipping would shift the luminance compared below.
    const cv::Mat pixel = solid(2, 2, cv::Vec4b(60, 120, 180, 255));
    const cv::Mat more = tuneWith([](ImageTune& t) { t.saturation = 1.5; }).apply(pixel);
    EXPECT_GT(channel(more, 0, 0, 2) - channel(more, 0, 0, 0), 120);
    // The Rec. 709 luminance (in the encoded values it mixes) stays put.
    const double lumIn = 0.0722 * 60 + 0.7152 * 120 + 0.2126 * 180;
    const double lumOut
        = 0.0722 * channel(more, 0, 0, 0) + 0.7152 * channel(more, 0, 0, 1) + 0.2126 * channel(more, 0, 0, 2);
    // The allowance covers the rounding of three channels to whole codes.
    EXPECT_NEAR(lumOut, lumIn, 1.5);
}

TEST(ImageTune, WhiteBalanceTintsGreyButKeepsItsLuminance)
{
    // wbR = wbB = 1.05: k = 1.01424, red and blue gains about 1.0353, green about 0.9860.
    const cv::Mat grey128 = grey(4, 4, 128);
    const cv::Mat out = tuneWith([](ImageTune& t) { t.wbR = t.wbB = 1.05; }).apply(grey128);
    EXPECT_GT(channel(out, 0, 0, 2), channel(out, 0, 0, 1));
    EXPECT_GT(channel(out, 0, 0, 0), channel(out, 0, 0, 1));
    // k is the luminance that the raw gains would give a grey of 1: 0.2126 * 1.05 + 0.7152 +
    // 0.0722 * 1.05. Dividing by it yields 1.05 / k = 1.0353 and 1 / k = 0.9860. One code step
    // near 128 is about 1.7 % of the light, so rounding alone can cost 0.0085 of the 0.012
    // allowed.
    EXPECT_NEAR(linear(channel(out, 0, 0, 2)) / linear(128), 1.0353, 0.012);
    EXPECT_NEAR(linear(channel(out, 0, 0, 1)) / linear(128), 0.9860, 0.012);
    EXPECT_NEAR(linearLuminance(out, 0, 0), linear(128), 0.003);
}

TEST(ImageTune, WarmthWarmsAndNegativeWarmthCools)
{
    const cv::Mat grey128 = grey(4, 4, 128);
    const cv::Mat warm = tuneWith([](ImageTune& t) { t.warmth = 100; }).apply(grey128);
    EXPECT_GT(channel(warm, 0, 0, 2), channel(warm, 0, 0, 1));
    EXPECT_GT(channel(warm, 0, 0, 1), channel(warm, 0, 0, 0));
    // The order of the channels alone could come from a difference of one code, so a visible
    // distance is demanded as well.
    EXPECT_GT(channel(warm, 0, 0, 2) - channel(warm, 0, 0, 0), 6);
    EXPECT_NEAR(linearLuminance(warm, 0, 0), linear(128), 0.006);

    const cv::Mat cool = tuneWith([](ImageTune& t) { t.warmth = -100; }).apply(grey128);
    EXPECT_GT(channel(cool, 0, 0, 0), channel(cool, 0, 0, 2));
}

TEST(ImageTune, SharpeningSteepensEdgesAndLeavesFlatAreas)
{
    const ImageTune t = tuneWith([](ImageTune& t) { t.sharpness = 1; });
    const cv::Mat flat = grey(64, 32, 140);
    // Without any detail there is nothing to amplify, so the result must match to the last bit.
    EXPECT_TRUE(samePixels(t.apply(flat), flat));

    // Widths that the vector path covers whole and with a leftover tail.
    for (int width : {64, 71}) {
        SCOPED_TRACE(width);
        cv::Mat edge = grey(width, 32, 80);
        // Column 31 is the last dark one and column 32 the first bright one. Sharpening overshoots
        // there, darker than 80 and brighter than 170.
        edge.colRange(32, width).setTo(cv::Scalar(170, 170, 170, 255));
        const cv::Mat out = t.apply(edge);
        EXPECT_TRUE(allGrey(out));
        EXPECT_LT(channel(out, 31, 16, 1), 80 - 5);
        EXPECT_GT(channel(out, 32, 16, 1), 170 + 5);
        // Columns 5 and 60 are far enough from the edge to keep their exact values.
        EXPECT_EQ(channel(out, 5, 16, 1), 80);
        EXPECT_EQ(channel(out, 60, 16, 1), 170);
    }
    // Mirror-image edges sharpen alike, one in the vector path and one in the leftover tail.
    cv::Mat nearEnd = grey(71, 8, 80);
    nearEnd.colRange(67, 71).setTo(cv::Scalar(170, 170, 170, 255));
    cv::Mat mirrored, back;
    cv::flip(nearEnd, mirrored, 1);
    // Flipped, sharpened and flipped back, the picture must equal the one sharpened directly; a
    // difference would mean that the two code paths compute differently.
    cv::flip(t.apply(mirrored), back, 1);
    const cv::Mat tail = t.apply(nearEnd);
    EXPECT_LT(channel(tail, 66, 4, 1), 80 - 5);
    EXPECT_TRUE(samePixels(back, tail));

    // Only the luminance is sharpened: a colour edge keeps its hue order on both sides.
    cv::Mat colourEdge = solid(64, 32, cv::Vec4b(40, 60, 120, 255));
    colourEdge.colRange(32, 64).setTo(cv::Scalar(90, 140, 220, 255));
    const cv::Mat c = t.apply(colourEdge);
    // The same luminance change is added to blue, green and red, so the three differences must be
    // equal. The check that green really moved keeps three zeros from passing.
    const int dB = channel(c, 31, 16, 0) - 40, dG = channel(c, 31, 16, 1) - 60, dR = channel(c, 31, 16, 2) - 120;
    EXPECT_LT(dG, 0);
    EXPECT_EQ(dB, dG);
    EXPECT_EQ(dR, dG);
}

// The preview and the recording tune their frames at the same time, each with its own value.
TEST(ImageTune, SimultaneousCallsGiveWhatEachGivesAlone)
{
    const ImageTune a{0.3, 1.1, 0.2, 0.02, 1.3, 0.8, 20, 1.02, 0.98};
    const ImageTune b{-0.4, 0.9, 0, -0.03, 0.7, 1.5, -30, 0.97, 1.04};
    const cv::Mat frameA = colourful(320, 240);
    const cv::Mat frameB = colourful(200, 300);
    // The reference results are made before the threads start, so they cannot be affected by a
    // simultaneous call.
    const cv::Mat aloneA = a.apply(frameA);
    const cv::Mat aloneB = b.apply(frameB);
    // One thread writes each flag and it is read after the join, so no lock is needed.
    bool sameA = true, sameB = true;
    // The comparison stands before the && so that the remaining rounds still call apply after a
    // mismatch and keep the other thread under load.
    std::thread ta([&] {
        for (int i = 0; i < 20; ++i)
            sameA = samePixels(a.apply(frameA), aloneA) && sameA;
    });
    std::thread tb([&] {
        for (int i = 0; i < 20; ++i)
            sameB = samePixels(b.apply(frameB), aloneB) && sameB;
    });
    ta.join();
    tb.join();
    EXPECT_TRUE(sameA);
    EXPECT_TRUE(sameB);
}

// Stored values may be anything: a step whose numbers would divide by zero or make NaN is skipped,
// and the result is exactly that of the same tune without the broken field.
TEST(ImageTune, BrokenStoredNumbersSkipOnlyTheirStep)
{
    struct Case {
        const char* name;
        std::function<void(ImageTune&)> breakIt;
    };
    // Each entry spoils one step. For warmth, six kelvin per unit are taken off 6500: 6500 / 6
    // lands on zero and 2000 on -5500.
    const Case cases[] = {
        {"exposure NaN", [](ImageTune& t) { t.exposure = kNaN; }},
        {"exposure beyond range", [](ImageTune& t) { t.exposure = 1e6; }},
        {"white balance divides by zero",
         [](ImageTune& t) {
             // 0.2126 times this value is -0.7152, which cancels the green weight, and a wbB of 0
             // removes the blue share, so the divisor becomes exactly zero.
             t.wbR = -3.364063969896519;
             t.wbB = 0;
         }},
        {"white balance NaN", [](ImageTune& t) { t.wbB = kNaN; }},
        {"white balance infinite", [](ImageTune& t) { t.wbR = kInf; }},
        {"shadows NaN", [](ImageTune& t) { t.shadows = kNaN; }},
        {"black point on the fixed point", [](ImageTune& t) { t.black = 0.28; }},
        {"black point past the fixed point", [](ImageTune& t) { t.black = 0.6; }},
        {"black NaN", [](ImageTune& t) { t.black = kNaN; }},
        {"warmth to zero kelvin", [](ImageTune& t) { t.warmth = 6500.0 / 6.0; }},
        {"warmth below zero kelvin", [](ImageTune& t) { t.warmth = 2000; }},
        {"warmth infinite", [](ImageTune& t) { t.warmth = -kInf; }},
        {"sharpness infinite", [](ImageTune& t) { t.sharpness = kInf; }},
        {"sharpness NaN", [](ImageTune& t) { t.sharpness = kNaN; }},
    };
    // The zero-divisor case must really divide by zero here.
    ASSERT_EQ(0.2126 * -3.364063969896519 + 0.7152 + 0.0722 * 0.0, 0.0);

    // Not neutral on purpose: if a broken field switched off the entire tune, the result would
    // differ from the expected picture.
    const ImageTune base = tuneWith([](ImageTune& t) {
        t.contrast = 1.2;
        t.saturation = 1.1;
    });
    const cv::Mat frame = colourful();
    const cv::Mat expected = base.apply(frame);
    for (const Case& c : cases) {
        // A fresh copy per case keeps one broken field from carrying over into the next.
        ImageTune broken = base;
        c.breakIt(broken);
        EXPECT_TRUE(samePixels(broken.apply(frame), expected)) << c.name;
    }

    // Contrast and saturation are one step: either broken skips both.
    const ImageTune exposureOnly = tuneWith([](ImageTune& t) { t.exposure = 0.5; });
    ImageTune brokenContrast = exposureOnly;
    brokenContrast.contrast = kNaN;
    // This saturation is a usable number, yet it must have no effect beside the broken contrast.
    brokenContrast.saturation = 1.4;
    EXPECT_TRUE(samePixels(brokenContrast.apply(frame), exposureOnly.apply(frame)));
}

TEST(ImageTune, JsonRoundTripAndSettings)
{
    // load and save work on this local object through the shared pointer, which is therefore reset
    // at the end of the test.
    Settings settings;
    Settings::setShared(&settings);
    const ImageTune t{-0.7, 1.15, 0.25, -0.03, 0.8, 0.6, -42.5, 1.021, 0.987};
    const QJsonObject o = t.toJson();
    EXPECT_EQ(o.size(), 9);
    for (const char* key :
         {"exposure", "contrast", "shadows", "black", "saturation", "sharpness", "warmth", "wbR", "wbB"})
        EXPECT_TRUE(o.value(QLatin1String(key)).isDouble()) << key;
    // Compared exactly, so the numbers must come through both the JSON object and its text form
    // without loss.
    EXPECT_EQ(ImageTune::fromJson(o), t);
    EXPECT_EQ(ImageTune::fromJsonBytes(QJsonDocument(o).toJson(QJsonDocument::Compact)), t);

    EXPECT_EQ(ImageTune::load(), ImageTune::neutral); // nothing stored
    EXPECT_TRUE(t.save());
    EXPECT_EQ(ImageTune::load(), t);
    EXPECT_EQ(ImageTune::neutral.toJson().size(), 9); // neutral writes every key too

    // A field that is not a finite number writes nothing; the stored value stays.
    ImageTune bad = t;
    bad.warmth = kNaN;
    EXPECT_FALSE(bad.save());
    EXPECT_EQ(ImageTune::load(), t);
    Settings::setShared(nullptr);
}

TEST(ImageTune, StoredValuesAreReadKeyByKey)
{
    struct Case {
        const char* json;
        std::optional<ImageTune> result;
    };
    // A key of the wrong type falls back to its own default while the others are kept: an
    // unreadable exposure leaves the contrast of 1.2 in force. There is no value at all when the
    // text cannot be parsed or its top level is not an object.
    const Case cases[] = {
        {"{}", ImageTune::neutral},
        {R"({"exposure":"hell","contrast":1.2})", tuneWith([](ImageTune& t) { t.contrast = 1.2; })},
        {R"({"exposure":0.4})", tuneWith([](ImageTune& t) { t.exposure = 0.4; })},
        {R"({"exposure":null,"wbB":0.9})", tuneWith([](ImageTune& t) { t.wbB = 0.9; })},
        {R"({"wbR":true,"saturation":[1.5],"sharpness":{"v":1},"warmth":"10"})", ImageTune::neutral},
        {R"({"black":0.02,"somethingElse":7})", tuneWith([](ImageTune& t) { t.black = 0.02; })},
        {"[]", std::nullopt},
        {R"([{"exposure":1}])", std::nullopt},
        {"\"text\"", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
        {R"({"exposure":1)", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImageTune::fromJsonBytes(QByteArray(c.json)), c.result) << c.json;
}

TEST(ImageTune, StoredValueThatIsNoObjectLoadsNeutral)
{
    Settings settings;
    Settings::setShared(&settings);
    // The text entry contains valid JSON, but it is stored as a string and must not be parsed a
    // second time.
    const QJsonValue stored[] = {QJsonArray{1, 2}, QStringLiteral("{\"exposure\":1}"), 3.5, true, QJsonValue()};
    for (const QJsonValue& v : stored) {
        settings.setValue(QStringLiteral("imageTune"), v);
        EXPECT_EQ(ImageTune::load(), ImageTune::neutral);
    }
    // A stored object may be incomplete, and the key it does have is still taken over.
    settings.setValue(QStringLiteral("imageTune"), QJsonObject{{QStringLiteral("shadows"), 0.2}});
    EXPECT_EQ(ImageTune::load().shadows, 0.2);
    // Clears the shared pointer while the local Settings object still exists, so it is not left
    // dangling.
    Settings::setShared(nullptr);
}

} // namespace
