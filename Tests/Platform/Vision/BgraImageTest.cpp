/*
 * Checks conversion between QImage and four-channel OpenCV matrices in both directions: channel
 * order, alpha, cropped input, and the empty result for input that is not accepted.
 */
#include "Vision/BgraImage.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

TEST(BgraImageTest, ColoursKeepTheirChannelsBothWays)
{
    // One pixel of each kind, in formats a camera, a file and a view may bring.
    const QColor colours[] = {QColor(255, 0, 0), QColor(0, 200, 0), QColor(10, 20, 250, 128)};
    for (QImage::Format format : {QImage::Format_ARGB32, QImage::Format_RGB888, QImage::Format_RGBA8888}) {
        QImage image(3, 2, format);
        image.fill(Qt::black);
        // The colours go in the second row on purpose: an RGB888 row of 9 bytes is padded to 12,
        // so code that ignored the padding would misread it.
        for (int i = 0; i < 3; ++i)
            image.setPixelColor(i, 1, colours[i]);
        const cv::Mat mat = BgraImage::toMat(image);
        ASSERT_EQ(mat.type(), CV_8UC4);
        ASSERT_EQ(mat.size(), cv::Size(3, 2));
        for (int i = 0; i < 3; ++i) {
            // Expected values come from the image, since RGB888 drops the third colour's alpha of
            // 128 and reads back 255.
            const QColor c = image.pixelColor(i, 1);
            EXPECT_EQ(mat.at<cv::Vec4b>(1, i),
                      cv::Vec4b(uchar(c.blue()), uchar(c.green()), uchar(c.red()), uchar(c.alpha())))
                << "format " << int(format) << " pixel " << i;
        }
        const QImage back = BgraImage::toImage(mat);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(back.pixelColor(i, 1), image.pixelColor(i, 1)) << "format " << int(format) << " pixel " << i;
    }
}

TEST(BgraImageTest, ACroppedMatBecomesAnImageOfTheCropOnly)
{
    cv::Mat frame(4, 6, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    frame(cv::Rect(2, 0, 2, 4)).setTo(cv::Scalar(255, 255, 255, 255));
    // The crop shares the frame's memory: its rows are 8 bytes wide but start 24 bytes apart, so
    // reading them as contiguous would bring in black pixels.
    const QImage image = BgraImage::toImage(frame(cv::Rect(2, 0, 2, 4)));
    ASSERT_EQ(image.size(), QSize(2, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(image.pixel(x, y), qRgba(255, 255, 255, 255));
    EXPECT_TRUE(BgraImage::toImage(cv::Mat(2, 2, CV_8UC3)).isNull());
    EXPECT_TRUE(BgraImage::toMat(QImage()).empty());
}

} // namespace
