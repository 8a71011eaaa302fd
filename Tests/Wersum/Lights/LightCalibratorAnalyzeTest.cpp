// The measurement of a whole picture: the stretched copy, the face search on the full picture
// and the detector's boxes turned into the measured region.
#include "Lights/LightCalibrator.h"

#include "Vision/FakeFaceDetector.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

QImage filled(int w, int h, int grey, QImage::Format format = QImage::Format_ARGB32)
{
    QImage image(w, h, format);
    image.fill(QColor(grey, grey, grey));
    return image;
}

TEST(LightCalibratorAnalyzeTest, TheDetectorsBoxBecomesTheRegionCountedFromTheTop)
{
    // A face box from x 0.40 to 0.60 and, counted from the bottom, y 0.30 to 0.70: columns
    // 137 … 181 and rows 61 … 117 of the copy, split at 159. Everything else is clipped white, so
    // a region off by a row or a column would show in the means.
    QImage picture = filled(1280, 720, 255);
    {
        QPainter p(&picture);
        // In picture pixels: the copy's column c covers 4c … 4c+3, its row r covers 4r … 4r+3.
        p.fillRect(QRect(137 * 4, 61 * 4, (159 - 137) * 4, (118 - 61) * 4), QColor(40, 40, 40));
        p.fillRect(QRect(159 * 4, 61 * 4, (182 - 159) * 4, (118 - 61) * 4), QColor(160, 160, 160));
    }
    FakeFaceDetector faces;
    faces.script({{DetectedFace{QRectF(0.40, 0.30, 0.20, 0.40), std::nullopt}}});
    const auto m = LightCalibrator::analyze(picture, &faces);
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->face);
    EXPECT_NEAR(m->left, 40.0 / 255, 1e-9);
    EXPECT_NEAR(m->right, 160.0 / 255, 1e-9);
    EXPECT_NEAR(m->luma, (22 * 40 + 23 * 160) / 45.0 / 255, 1e-9);
    EXPECT_NEAR(m->clip, 1.0 - 45.0 * 57 / 57600, 1e-9);
    // The face is searched on the full picture.
    EXPECT_EQ(faces.lastSize(), cv::Size(1280, 720));
}

TEST(LightCalibratorAnalyzeTest, PicturesOfOtherShapesAndFormatsAreStretchedIntoTheCopy)
{
    struct Case {
        const char* what;
        QSize size;
        QImage::Format format;
    };
    const Case cases[] = {
        {"4:3", {640, 480}, QImage::Format_RGB32},
        {"9:16", {360, 640}, QImage::Format_ARGB32_Premultiplied},
        {"16:9, 24-bit", {1920, 1080}, QImage::Format_RGB888},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The left fifth white, the rest black: stretched, the white ends at column 64, just
        // before the centre region begins.
        QImage picture = filled(c.size.width(), c.size.height(), 0, c.format);
        QPainter(&picture).fillRect(QRect(0, 0, c.size.width() / 5, c.size.height()), Qt::white);
        FakeFaceDetector noFace;
        const auto m = LightCalibrator::analyze(picture, &noFace);
        ASSERT_TRUE(m);
        EXPECT_FALSE(m->face);
        EXPECT_NEAR(m->clip, 0.2, 1e-9);
        EXPECT_NEAR(m->luma, 0, 1e-9);
        EXPECT_EQ(noFace.lastSize(), cv::Size(c.size.width(), c.size.height()));
    }
    EXPECT_FALSE(LightCalibrator::analyze(QImage(), nullptr));
}

TEST(LightCalibratorAnalyzeTest, TheRealDetectorFindsThePortraitsFace)
{
    FaceDetectorFailure failure;
    const std::unique_ptr<FaceDetector> faces = FaceDetector::makeHaar(&failure, {}, LightCalibrator::kFaceSearchLines);
    ASSERT_TRUE(faces) << failure.detail.toStdString();
    const QImage portrait = QImage(QStringLiteral(TEKSTOR_TEST_DATA "/faces/astronaut.jpg"))
                                .scaled(1920, 1080, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    ASSERT_FALSE(portrait.isNull());
    const auto withFace = LightCalibrator::analyze(portrait, faces.get());
    const auto centre = LightCalibrator::analyze(portrait, nullptr);
    ASSERT_TRUE(withFace && centre);
    EXPECT_TRUE(withFace->face);
    EXPECT_FALSE(centre->face);
    // Skin is lighter than the dark suit and background that fill much of the centre region.
    EXPECT_GT(withFace->luma, centre->luma);
    EXPECT_EQ(withFace->clip, centre->clip);
}

} // namespace
