// The automatic picture measurement: the skin hue, the white-balance search, the proposed tune
// (exposure, black, contrast, stored gains), the description, the combination of several frames,
// the reduced copy, the skin sample and the brightness percentiles, and whole frames measured with
// a scripted face finder.
#include "Recording/AutoPomiar.h"

#include "Core/PictureFrames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>

using namespace AutoPomiar;
using namespace AutoPomiar::detail;

namespace {

double linear(int code)
{
    const double e = code / 255.0;
    return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
}

// The encoded byte of a linear value (for frames of a known linear brightness).
uchar encoded(double lin)
{
    const double e = lin <= 0.0031308 ? 12.92 * lin : 1.055 * std::pow(lin, 1 / 2.4) - 0.055;
    return cv::saturate_cast<uchar>(e * 255);
}

// A face finder that always answers the same boxes (origin at the bottom left).
FaceFinder finds(std::vector<QRectF> boxes)
{
    return [boxes](const cv::Mat&) { return boxes; };
}
const FaceFinder kNoFaces = finds({});

Probka sample(double r, double g, double b, double szczyt)
{
    Probka p;
    p.r = r;
    p.g = g;
    p.b = b;
    p.y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    p.szczyt = szczyt;
    return p;
}

Wynik result(double exposure, bool twarz, double black = 0, double wbR = 1, double wbB = 1, double skoraY = 0)
{
    Wynik w;
    w.tune.exposure = exposure;
    w.tune.black = black;
    w.tune.wbR = wbR;
    w.tune.wbB = wbB;
    w.twarz = twarz;
    w.skoraY = skoraY;
    return w;
}

// --- Colour ---------------------------------------------------------------------------------------

TEST(AutoPomiarColour, SkinHueOfKnownColours)
{
    // Reference values computed apart from the program, straight from the formula.
    struct Case {
        double r, g, b, hue, chroma;
    } cases[] = {
        {0.5, 0.35, 0.25, 134.2086341, 0.0823172},
        {0.2, 0.3, 0.6, 333.3215933, 0.1460551},  // negative angle turned to 0…360
        {0.9, 0.1, 0.05, 112.8724651, 0.3240663}, // red clipped once brought to luminance 0.38
        {0.05, 0.03, 0.02, 129.8401532, 0.1101989},
        {0.4, 0.4, 0.4, 0, 0},
    };
    for (const Case& c : cases) {
        const auto [hue, chroma] = odcienSkory(c.r, c.g, c.b);
        EXPECT_NEAR(hue, c.hue, 1e-6) << c.r << " " << c.g << " " << c.b;
        EXPECT_NEAR(chroma, c.chroma, 1e-6) << c.r << " " << c.g << " " << c.b;
    }
}

TEST(AutoPomiarColour, SkinInTheBandKeepsItsGains)
{
    // A linear colour at luminance 0.38 whose hue is 125° and chroma 0.1.
    const double r = 0.560718141201449, g = 0.3392513415276856, b = 0.2515064227142824;
    const auto [hue, chroma] = odcienSkory(r, g, b);
    ASSERT_NEAR(hue, 125, 1e-9);
    ASSERT_NEAR(chroma, 0.1, 1e-9);
    const auto [kr, kb] = balans(r, g, b);
    EXPECT_EQ(kr, 1);
    EXPECT_EQ(kb, 1);
}

TEST(AutoPomiarColour, SkinOutsideTheBandIsPulledTowardsIt)
{
    // Gains and the hue reached with them, from a separate implementation of the search.
    struct Case {
        const char* name;
        double r, g, b;
        double kr, kb, hueAfter;
    } cases[] = {
        {"blue cast at 337°, pulled the long way to 133°", 0.30, 0.33, 0.42, 1.404947590563594, 0.6376281516217733,
         133.19049126},
        {"green cast at 212°", 0.30, 0.40, 0.25, 1.6160744021928937, 1.3566250030062241, 133.70304239},
        {"hue in the band, chroma far too high: hue kept near, chroma lowered", 0.9, 0.1, 0.05, 0.6187833918061408,
         1.5683121854901692, 107.98430723},
        {"grey, hue 0: pulled to 113°", 0.4, 0.4, 0.4, 1.4333294145603404, 0.9231163463866359, 112.96957195},
        {"too yellow at 159°", 0.55, 0.40, 0.10, 1.6160744021928937, 1.5527072185113362, 134.43420502},
        {"just past the edge at 134.2°: a small step", 0.5, 0.35, 0.25, 1.0151130646157192, 1.0050125208594012,
         133.02652927},
    };
    for (const Case& c : cases) {
        const auto [kr, kb] = balans(c.r, c.g, c.b);
        EXPECT_NEAR(kr, c.kr, 1e-9) << c.name;
        EXPECT_NEAR(kb, c.kb, 1e-9) << c.name;
        EXPECT_NEAR(odcienSkory(c.r * kr, c.g, c.b * kb).first, c.hueAfter, 1e-6) << c.name;
    }
}

// --- The proposed tune ------------------------------------------------------------------------------

TEST(AutoPomiarTune, ExposureAimsAtTheSkinWithoutClippingIt)
{
    const Percentyle spread{0, 0, 1};
    struct Case {
        const char* name;
        Probka probka;
        double kr, kb;
        bool twarz;
        double exposure;
    } cases[] = {
        {"face at 0.4, brightest channel 1.0: the highlight limit", sample(0.4, 0.4, 0.4, 1.0), 1, 1, true,
         -0.15200309},
        {"face at 0.4, brightest channel 0.8: left alone", sample(0.4, 0.4, 0.4, 0.8), 1, 1, true, 0},
        {"face at 0.2: up to 0.33", sample(0.2, 0.2, 0.2, 0.3), 1, 1, true, 0.72246602},
        {"face at 0.2 with a bright highlight: the limit wins", sample(0.2, 0.2, 0.2, 0.6), 1, 1, true, 0.58496250},
        {"face at 0.6: down to 0.44", sample(0.6, 0.6, 0.6, 0.6), 1, 1, true, std::log2(0.44 / 0.6)},
        {"balanced face at 0.3", sample(0.3, 0.3, 0.3, 0.3), 1.2, 0.8, true, 0.13750352},
        {"no face, a step of 0.07 is dropped",
         sample(0.18 / std::pow(2, 0.07), 0.18 / std::pow(2, 0.07), 0.18 / std::pow(2, 0.07), 0.2), 1, 1, false, 0},
        {"no face, -2 is held at -1.5", sample(0.72, 0.72, 0.72, 0.72), 1, 1, false, -1.5},
        {"face in the dark, held at +1.5", sample(0.001, 0.001, 0.001, 0.001), 1, 1, true, 1.5},
        {"no face aims at 0.18", sample(0.09, 0.09, 0.09, 0.09), 1, 1, false, 1},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(propozycja(c.probka, c.kr, c.kb, c.twarz, spread).exposure, c.exposure, 1e-6) << c.name;
}

TEST(AutoPomiarTune, BlackAndContrastFollowTheBrightnessSpread)
{
    struct Case {
        Percentyle spread;
        double black, contrast;
    } cases[] = {
        {{0.03, 0.1, 0.9}, 0, 1}, {{0.05, 0.1, 0.9}, 0.04, 1}, {{0.1, 0.1, 0.9}, 0.06, 1},
        {{0, 0, 0.54}, 0, 1.06},  {{0, 0, 0.55}, 0, 1},        {{0, 0.2, 0.5}, 0, 1.06},
    };
    for (const Case& c : cases) {
        const ImageTune t = propozycja(sample(0.3, 0.3, 0.3, 0.3), 1, 1, true, c.spread);
        EXPECT_NEAR(t.black, c.black, 1e-12) << c.spread.p005;
        EXPECT_EQ(t.contrast, c.contrast) << c.spread.p99 - c.spread.p01;
    }
}

TEST(AutoPomiarTune, SmallGainsAreStoredAsNone)
{
    struct Case {
        double kr, kb, wbR, wbB;
    } cases[] = {
        {1.015, 0.99, 1, 1},
        {1.0151130646157192, 1.0050125208594012, 1, 1}, // what the search finds for a skin at 134°
        {1.05, 0.98, 1.05, 0.98},
        {0.9, 1.019, 0.9, 1},
    };
    for (const Case& c : cases) {
        const ImageTune t = propozycja(sample(0.3, 0.3, 0.3, 0.3), c.kr, c.kb, true, {0, 0, 1});
        EXPECT_EQ(t.wbR, c.wbR) << c.kr;
        EXPECT_EQ(t.wbB, c.wbB) << c.kb;
        // What the measurement does not set is the fixed proposal.
        EXPECT_EQ(t.shadows, 0);
        EXPECT_EQ(t.saturation, 1);
        EXPECT_EQ(t.sharpness, 0.4);
        EXPECT_EQ(t.warmth, 0);
    }
}

// --- Description ----------------------------------------------------------------------------------

TEST(AutoPomiarOpis, DescribesTheTuneWordForWord)
{
    const auto tune = [](double exposure, double wbR, double wbB, double black) {
        ImageTune t;
        t.exposure = exposure;
        t.wbR = wbR;
        t.wbB = wbB;
        t.black = black;
        return t;
    };
    struct Case {
        ImageTune tune;
        bool twarz;
        const char* text;
    } cases[] = {
        {tune(0.35, 1.05, 0.98, 0.04), true,
         "Pomiar z twarzy, ekspozycja +0,35 EV, czerwony ×1,05, niebieski ×0,98, czerń 0,04"},
        {tune(0.35, 1.05, 0.98, 0), false, "Nie widzę twarzy, pomiar ze środka kadru, ekspozycja +0,35 EV"},
        {tune(0, 1, 1, 0), true, "Pomiar z twarzy, ekspozycja +0,00 EV, balans bieli bez zmian"},
        {tune(-0.5, 1, 1.12, 0.06), true,
         "Pomiar z twarzy, ekspozycja -0,50 EV, czerwony ×1,00, niebieski ×1,12, czerń 0,06"},
        {tune(1.5, 1, 1, 0.06), false, "Nie widzę twarzy, pomiar ze środka kadru, ekspozycja +1,50 EV, czerń 0,06"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(opis(c.tune, c.twarz), QString::fromUtf8(c.text));
}

// --- Several frames -------------------------------------------------------------------------------

TEST(AutoPomiarFrames, MediansTakeTheUpperMiddle)
{
    struct Case {
        std::vector<double> exposures;
        double median;
    } cases[] = {
        {{0.1, 0.3, 0.2, 0.5, 0.4}, 0.3},
        {{0.1, 0.2, 0.3, 0.4}, 0.3},
        {{0.4, 0.1}, 0.4},
        {{-0.2}, -0.2},
    };
    for (const Case& c : cases) {
        std::vector<Wynik> wyniki;
        for (double e : c.exposures)
            wyniki.push_back(result(e, true));
        const std::optional<Wynik> w = polacz(wyniki);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->tune.exposure, c.median);
    }
    EXPECT_FALSE(polacz({}));
}

TEST(AutoPomiarFrames, FaceFramesOutvoteTheOthersFieldByField)
{
    Wynik first = result(0.2, true, 0.06, 1.10, 0.90, 0.31);
    first.tune.contrast = 1.06;
    first.skoraKat = 120;
    const std::vector<Wynik> wyniki = {
        result(1.4, false, 0.01, 1.5, 1.5), first,
        result(1.5, false, 0.02, 1.5, 1.5), result(0.6, true, 0.04, 1.05, 0.95, 0.2),
        result(1.3, false, 0.03, 1.5, 1.5),
    };
    const std::optional<Wynik> w = polacz(wyniki);
    ASSERT_TRUE(w);
    // Of the two face frames, the upper of the two values, each field on its own.
    EXPECT_EQ(w->tune.exposure, 0.6);
    EXPECT_EQ(w->tune.black, 0.06);
    EXPECT_EQ(w->tune.wbR, 1.10);
    EXPECT_EQ(w->tune.wbB, 0.95);
    // The rest comes from the first face frame.
    EXPECT_EQ(w->tune.contrast, 1.06);
    EXPECT_TRUE(w->twarz);
    EXPECT_EQ(w->skoraY, 0.31);
    EXPECT_EQ(w->skoraKat, 120);
    EXPECT_EQ(w->opis, opis(w->tune, true));
    EXPECT_TRUE(w->opis.startsWith(QStringLiteral("Pomiar z twarzy, ekspozycja +0,60 EV")));

    // Without any face frame, all of them count.
    const std::optional<Wynik> none = polacz({result(0.1, false), result(0.5, false), result(0.3, false)});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->tune.exposure, 0.3);
    EXPECT_FALSE(none->twarz);
}

// --- Reduced copy, sample, percentiles --------------------------------------------------------------

TEST(AutoPomiarBitmapa, ReducesToTheLongSideWithoutEnlarging)
{
    struct Case {
        int w, h, outW, outH;
    } cases[] = {
        {100, 60, 100, 60},     {6, 4, 8, 8},      {1920, 1080, 480, 270},
        {1080, 1920, 270, 480}, {2000, 3, 480, 8}, {480, 480, 480, 480},
    };
    for (const Case& c : cases) {
        const std::optional<Bitmapa> b = Bitmapa::z(PictureFrames::grey(c.w, c.h, 128));
        ASSERT_TRUE(b) << c.w << "x" << c.h;
        EXPECT_EQ(b->szerokosc, c.outW) << c.w << "x" << c.h;
        EXPECT_EQ(b->wysokosc, c.outH) << c.w << "x" << c.h;
        EXPECT_EQ(b->piksele.size(), std::size_t(c.outW) * c.outH * 4);
    }
}

TEST(AutoPomiarBitmapa, HoldsPremultipliedRedGreenBlueAlpha)
{
    const std::optional<Bitmapa> b = Bitmapa::z(PictureFrames::solid(8, 8, cv::Vec4b(50, 100, 200, 128)));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->piksele[0], 100); // red 200 at half alpha
    EXPECT_EQ(b->piksele[1], 50);
    EXPECT_EQ(b->piksele[2], 25);
    EXPECT_EQ(b->piksele[3], 128);

    const std::optional<Bitmapa> opaque = Bitmapa::z(PictureFrames::solid(8, 8, cv::Vec4b(50, 100, 200, 255)));
    ASSERT_TRUE(opaque);
    EXPECT_EQ(std::vector<int>(opaque->piksele.begin(), opaque->piksele.begin() + 4),
              (std::vector<int>{200, 100, 50, 255}));
}

TEST(AutoPomiarBitmapa, FramesThatCannotBeReducedGiveNothing)
{
    EXPECT_FALSE(Bitmapa::z(cv::Mat()));
    EXPECT_FALSE(Bitmapa::z(cv::Mat(0, 10, CV_8UC4)));
    EXPECT_FALSE(Bitmapa::z(cv::Mat(10, 10, CV_8UC3, cv::Scalar(128, 128, 128))));
}

TEST(AutoPomiarBitmapa, SampleNeedsMoreThanThreePixelsEachWay)
{
    const Bitmapa b = *Bitmapa::z(PictureFrames::grey(40, 20, 128));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        QRectF rect;
        bool found;
    } cases[] = {
        {QRectF(0, 0, 3, 10), false},
        {QRectF(0, 0, 10, 3.9), false},
        // 16 pixels: exactly 8 in the middle band, the fewest a rectangle past the 3-pixel bound has.
        {QRectF(0, 0, 4, 4), true},
        {QRectF(2.5, 2.5, 3.4, 3.4), false}, // whole parts 2…5
        {QRectF(0.9, 0.9, 3.9, 3.9), true},  // whole parts 0…4, though only 3.9 wide
        {QRectF(-10, -10, 14, 14), true},    // cut to 0…4
        {QRectF(37, 5, 10, 10), false},      // cut to 37…40
        {QRectF(50, 0, 10, 10), false},
        {QRectF(nan, 0, 10, 10), false},
        {QRectF(0, 0, 1e300, 1e300), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(b.probka(c.rect).has_value(), c.found)
            << c.rect.x() << "," << c.rect.y() << " " << c.rect.width() << "x" << c.rect.height();
}

TEST(AutoPomiarBitmapa, SampleAveragesTheMiddleOfTheBrightnessOrder)
{
    // 100 pixels, each a little brighter than the one before, in a shuffled place.
    cv::Mat frame(10, 10, CV_8UC4);
    for (int k = 0; k < 100; ++k) {
        const int place = (k * 37) % 100;
        frame.at<cv::Vec4b>(place / 10, place % 10) = cv::Vec4b(uchar(30 + k), uchar(40 + k), uchar(50 + k), 255);
    }
    const Bitmapa b = *Bitmapa::z(frame);
    const std::optional<Probka> p = b.probka(QRectF(0, 0, 10, 10));
    ASSERT_TRUE(p);
    double r = 0, g = 0, bl = 0;
    for (int k = 40; k < 92; ++k) { // the darkest 40 % and the brightest 8 % are left out
        r += linear(50 + k);
        g += linear(40 + k);
        bl += linear(30 + k);
    }
    EXPECT_NEAR(p->r, r / 52, 1e-12);
    EXPECT_NEAR(p->g, g / 52, 1e-12);
    EXPECT_NEAR(p->b, bl / 52, 1e-12);
    EXPECT_NEAR(p->y, 0.2126 * p->r + 0.7152 * p->g + 0.0722 * p->b, 1e-12);
    EXPECT_NEAR(p->szczyt, linear(50 + 98), 1e-12); // over all pixels, not only the band
}

TEST(AutoPomiarBitmapa, PercentilesOfTheEncodedLuma)
{
    // 200 pixels: 0.5 % is the first, 1 % the second, 99 % the 198th in brightness order.
    cv::Mat frame = PictureFrames::grey(20, 10, 128);
    const std::pair<int, uchar> odd[] = {{7, 10}, {61, 40}, {0, 200}, {13, 250}, {150, 250}};
    for (const auto& [place, v] : odd)
        frame.at<cv::Vec4b>(place / 20, place % 20) = cv::Vec4b(v, v, v, 255);
    const Percentyle p = Bitmapa::z(frame)->percentyleLumy();
    // The weights are summed on the bytes in floating point, so a grey may land one bin low.
    EXPECT_NEAR(p.p005, 10 / 255.0, 1.0 / 255 + 1e-12);
    EXPECT_NEAR(p.p01, 40 / 255.0, 1.0 / 255 + 1e-12);
    EXPECT_NEAR(p.p99, 200 / 255.0, 1.0 / 255 + 1e-12);

    // Weighted on the bytes themselves, not linearised: pure red lands in bin 54.
    const Percentyle red = Bitmapa::z(PictureFrames::solid(20, 10, cv::Vec4b(0, 0, 255, 255)))->percentyleLumy();
    EXPECT_DOUBLE_EQ(red.p005, 54 / 255.0);
    EXPECT_DOUBLE_EQ(red.p99, 54 / 255.0);
    // Too few pixels for a 0.5 % share: the first bin already holds none or more.
    EXPECT_EQ(Bitmapa::z(PictureFrames::grey(10, 10, 128))->percentyleLumy().p005, 0);
}

// --- Whole frames -----------------------------------------------------------------------------------

// Paints `colour` where a bottom-origin box lies.
void paint(cv::Mat& m, const QRectF& box, cv::Vec4b colour)
{
    const int x0 = int(box.x() * m.cols), x1 = int((box.x() + box.width()) * m.cols);
    const int y0 = int((1 - box.y() - box.height()) * m.rows), y1 = int((1 - box.y()) * m.rows);
    m(cv::Range(y0, y1), cv::Range(x0, x1)).setTo(cv::Scalar(colour[0], colour[1], colour[2], colour[3]));
}

cv::Mat withPatch(int w, int h, cv::Vec4b bg, const QRectF& box, cv::Vec4b face)
{
    cv::Mat m = PictureFrames::solid(w, h, bg);
    paint(m, box, face);
    return m;
}

const cv::Vec4b kSkin(110, 140, 200, 255); // B, G, R
const cv::Vec4b kBlue(200, 60, 20, 255);

double skinHueOf(cv::Vec4b bgra) { return odcienSkory(linear(bgra[2]), linear(bgra[1]), linear(bgra[0])).first; }

TEST(AutoPomiarZmierz, FaceBoxesCountFromTheBottom)
{
    const QRectF box(0.5, 0.0, 0.3, 0.4); // lower right of the picture
    const cv::Mat frame = withPatch(960, 480, kBlue, box, kSkin);
    cv::Size seen;
    const FaceFinder finder = [&](const cv::Mat& m) {
        seen = m.size();
        return std::vector<QRectF>{box};
    };
    const std::optional<Wynik> w = zmierz(frame, finder);
    ASSERT_TRUE(w);
    EXPECT_EQ(seen, cv::Size(960, 480)); // detection runs on the whole frame, not the reduced copy
    EXPECT_TRUE(w->twarz);
    EXPECT_NEAR(w->skoraKat, skinHueOf(kSkin), 1e-6);
    EXPECT_NEAR(w->skoraY, 0.2126 * linear(200) + 0.7152 * linear(140) + 0.0722 * linear(110), 1e-9);
    EXPECT_TRUE(w->opis.startsWith(QStringLiteral("Pomiar z twarzy, ekspozycja ")));
    // The gains found for the skin are the ones the tune carries.
    const auto [kr, kb] = balans(linear(200), linear(140), linear(110));
    EXPECT_NEAR(w->tune.wbR, std::abs(kr - 1) < 0.02 ? 1 : kr, 1e-12);
    EXPECT_NEAR(w->tune.wbB, std::abs(kb - 1) < 0.02 ? 1 : kb, 1e-12);
}

TEST(AutoPomiarZmierz, TheLargestFaceIsSampled)
{
    const QRectF left(0.05, 0.3, 0.3, 0.5), right(0.6, 0.3, 0.3, 0.5), smallRight(0.6, 0.3, 0.2, 0.3);
    const cv::Vec4b other(60, 120, 90, 255);
    cv::Mat both = withPatch(400, 200, kBlue, left, kSkin);
    paint(both, right, other);
    struct Case {
        const char* name;
        std::vector<QRectF> boxes;
        cv::Vec4b expected;
    } cases[] = {
        {"larger first", {left, smallRight}, kSkin},
        {"larger last", {smallRight, left}, kSkin},
        {"equal areas: the first", {right, left}, other},
        {"equal areas, other order", {left, right}, kSkin},
    };
    for (const Case& c : cases) {
        const std::optional<Wynik> w = zmierz(both, finds(c.boxes));
        ASSERT_TRUE(w) << c.name;
        EXPECT_NEAR(w->skoraKat, skinHueOf(c.expected), 1e-6) << c.name;
    }
}

TEST(AutoPomiarZmierz, WithoutAFaceTheMiddleIsMeasuredAndTheBalanceLeftAlone)
{
    // Black around, a grey of linear 0.09 in the middle half, a blue cast nobody corrects.
    cv::Mat frame = PictureFrames::grey(400, 200, 0);
    const uchar g = encoded(0.09);
    frame(cv::Range(50, 150), cv::Range(100, 300)).setTo(cv::Scalar(g + 30, g, g, 255));
    const FaceFinder throwing = [](const cv::Mat&) -> std::vector<QRectF> { throw std::runtime_error("no model"); };
    for (const FaceFinder& finder : {kNoFaces, throwing, FaceFinder()}) {
        const std::optional<Wynik> w = zmierz(frame, finder);
        ASSERT_TRUE(w);
        EXPECT_FALSE(w->twarz);
        EXPECT_EQ(w->tune.wbR, 1);
        EXPECT_EQ(w->tune.wbB, 1);
        const double y = 0.2126 * linear(g) + 0.7152 * linear(g) + 0.0722 * linear(g + 30);
        EXPECT_NEAR(w->skoraY, y, 1e-9);
        EXPECT_NEAR(w->tune.exposure, std::log2(0.18 / y), 1e-9);
        EXPECT_EQ(w->tune.black, 0);
        EXPECT_EQ(w->tune.contrast, 1.06);
        EXPECT_EQ(w->opis,
                  QStringLiteral("Nie widzę twarzy, pomiar ze środka kadru, ekspozycja ")
                      + QString::asprintf("%+.2f", std::log2(0.18 / y)).replace('.', ',') + QStringLiteral(" EV"));
    }
}

TEST(AutoPomiarZmierz, FramesThatCannotBeMeasuredGiveNothing)
{
    const QRectF tiny(0.5, 0.5, 0.01, 0.01); // under 4 pixels of the reduced copy
    const cv::Mat good = PictureFrames::grey(100, 60, 128);
    struct Case {
        const char* name;
        cv::Mat frame;
        FaceFinder finder;
    } cases[] = {
        // Drawn into zeros, an empty frame would measure black and ask for +1.5 EV.
        {"null", cv::Mat(), kNoFaces},
        {"empty", cv::Mat(0, 0, CV_8UC4), kNoFaces},
        {"not BGRA", cv::Mat(60, 100, CV_8UC3, cv::Scalar(128, 128, 128)), kNoFaces},
        {"face too small to sample", good, finds({tiny})},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(zmierz(c.frame, c.finder)) << c.name;
        EXPECT_FALSE(zmierz(std::vector<cv::Mat>{c.frame, c.frame}, c.finder)) << c.name;
    }
    EXPECT_FALSE(zmierz(std::vector<cv::Mat>{}, kNoFaces));
    // One good frame among failing ones is enough.
    const std::optional<Wynik> one = zmierz(std::vector<cv::Mat>{cv::Mat(), good, cv::Mat()}, kNoFaces);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->tune, zmierz(good, kNoFaces)->tune);
}

TEST(AutoPomiarZmierz, OnlyTheFramesWithAFaceCount)
{
    // Five frames of rising brightness; the finder sees a face in the second and the fourth only.
    const QRectF box(0.3, 0.2, 0.4, 0.6);
    std::vector<cv::Mat> frames;
    for (int i = 0; i < 5; ++i) {
        const uchar v = uchar(60 + 25 * i);
        frames.push_back(withPatch(320, 180, cv::Vec4b(40, 40, 40, 255), box, cv::Vec4b(v - 30, v - 15, v, 255)));
    }
    // Frames may be measured side by side: the finder knows them by their brightness.
    std::atomic<int> calls = 0;
    const FaceFinder finder = [&](const cv::Mat& m) {
        ++calls;
        const int v = m.at<cv::Vec4b>(m.rows / 2, m.cols / 2)[2];
        return v == 85 || v == 135 ? std::vector<QRectF>{box} : std::vector<QRectF>{};
    };
    const std::optional<Wynik> w = zmierz(frames, finder);
    ASSERT_EQ(calls, 5);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->twarz);
    const Wynik second = *zmierz(frames[1], finds({box}));
    const Wynik fourth = *zmierz(frames[3], finds({box}));
    ASSERT_NE(second.tune.exposure, fourth.tune.exposure);
    EXPECT_EQ(w->tune.exposure, std::max(second.tune.exposure, fourth.tune.exposure));
    EXPECT_EQ(w->skoraY, second.skoraY);
    EXPECT_EQ(w->skoraKat, second.skoraKat);
}

} // namespace
