/*
 * Runs the Haar face detector on a portrait fixture, on pictures that must give no face, and with
 * cascade files that cannot be loaded. Pictures pass through BgraImage first, as the detector
 * takes four-channel matrices. Results are fractions of the picture's size, so they compare across
 * resolutions.
 */
#include "Vision/HaarFaceDetector.h"
#include "Vision/BgraImage.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

cv::Mat portrait()
{
    const QImage image(QStringLiteral(TEKSTOR_TEST_DATA "/faces/astronaut.jpg"));
    return BgraImage::toMat(image);
}

TEST(HaarFaceDetectorTest, FindsTheOneFaceOfThePortraitAroundItsNose)
{
    FaceDetectorFailure failure;
    auto detector = FaceDetector::makeHaar(&failure);
    ASSERT_TRUE(detector) << failure.detail.toStdString();
    const cv::Mat picture = portrait();
    // A fixture that did not load would arrive as an empty matrix and stop here, not as a puzzling
    // lack of faces.
    ASSERT_EQ(picture.size(), cv::Size(432, 243));

    const auto faces = detector->detect(picture);
    ASSERT_EQ(faces.size(), 1u);
    // The nose, measured by hand on the fixture, is at 144 of 432 pixels.
    EXPECT_NEAR(faces[0].centerX(), 144.0 / 432.0, 0.05);
    // This detector supplies a box only. The check above allows 0.05 of the width, about 22 pixels
    // either side of 144.
    EXPECT_FALSE(faces[0].noseX.has_value());
    EXPECT_TRUE(QRectF(0, 0, 1, 1).contains(faces[0].box));

    // The same picture enlarged past the search size, as a camera frame would be, finds the same face.
    cv::Mat large;
    // Both sizes are 16:9, so the face is not distorted and its centre keeps the same fraction.
    cv::resize(picture, large, cv::Size(1920, 1080));
    const auto again = detector->detect(large);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NEAR(again[0].centerX(), faces[0].centerX(), 0.02);
}

TEST(HaarFaceDetectorTest, PicturesWithoutAFaceOrOfAnotherKindGiveNone)
{
    auto detector = FaceDetector::makeHaar();
    ASSERT_TRUE(detector);
    cv::Mat greyPicture(243, 432, CV_8UC4, cv::Scalar(128, 128, 128, 255));
    EXPECT_TRUE(detector->detect(greyPicture).empty());
    EXPECT_TRUE(detector->detect(cv::Mat()).empty());
    cv::Mat threeChannels;
    // The portrait does give a face with four channels, so an empty result here is due to the
    // channel count.
    cv::cvtColor(portrait(), threeChannels, cv::COLOR_BGRA2BGR);
    EXPECT_TRUE(detector->detect(threeChannels).empty());
}

TEST(HaarFaceDetectorTest, AMissingOrBrokenCascadeIsReportedInBothLanguages)
{
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("broken.xml"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Well-formed XML without a cascade, so the file opens and the failure has to come from its
    // content.
    file.write("<?xml version=\"1.0\"?><opencv_storage></opencv_storage>");
    file.close();

    for (const QString& path : {dir.filePath(QStringLiteral("missing.xml")), broken}) {
        // Fresh for each path, so text left by the first failure cannot satisfy the second check.
        FaceDetectorFailure failure;
        EXPECT_FALSE(FaceDetector::makeHaar(&failure, path)) << path.toStdString();
        EXPECT_TRUE(failure.message.startsWith(QStringLiteral("Nie mogę wczytać wzorca twarzy")))
            << failure.message.toStdString();
        EXPECT_TRUE(failure.detail.contains(path)) << failure.detail.toStdString();
    }
}

} // namespace
