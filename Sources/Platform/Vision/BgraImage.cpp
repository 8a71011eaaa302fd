/*
 * Converts between QImage and four-channel BGRA Mats. toMat and toImage give results with memory
 * of their own, while viewOf only borrows the image's pixels and serves toMat as the source of its
 * clone.
 */
#include "Vision/BgraImage.h"

#include <QtEndian>

#include <cstring>

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "ARGB32 is BGRA in memory only on little-endian machines");

namespace BgraImage {

cv::Mat viewOf(const QImage& image)
{
    if (image.isNull())
        return {};
    // The image's own stride goes along, since its rows may be padded. constBits does not detach,
    // so writing through this Mat would change every QImage sharing the buffer.
    return cv::Mat(image.height(), image.width(), CV_8UC4, const_cast<uchar*>(image.constBits()),
                   size_t(image.bytesPerLine()));
}

cv::Mat toMat(const QImage& image)
{
    if (image.isNull())
        return {};
    if (image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_RGB32)
        return viewOf(image).clone();
    // Must outlive the view taken of it; clone copies the pixels before it goes.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    return viewOf(argb).clone();
}

QImage toImage(const cv::Mat& bgra)
{
    if (bgra.empty() || bgra.type() != CV_8UC4)
        return {};
    QImage image(bgra.cols, bgra.rows, QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    const size_t rowBytes = size_t(bgra.cols) * 4;
    for (int y = 0; y < bgra.rows; ++y)
        std::memcpy(image.scanLine(y), bgra.ptr(y), rowBytes);
    return image;
}

} // namespace BgraImage
