#pragma once
// QImage and cv::Mat of the same BGRA picture. On a little-endian machine Qt's 32-bit ARGB format
// lays out its bytes blue, green, red, alpha, which is OpenCV's CV_8UC4 BGRA order, so the
// conversions are a row copy (or none).
#include <QImage>

#include <opencv2/core.hpp>

namespace BgraImage {

// A Mat that owns a copy of the picture (any QImage format; converted to ARGB32 first). An empty
// image gives an empty Mat.
cv::Mat toMat(const QImage& image);
// A Mat that looks at the image's own pixels without copying: valid while `image` lives and is
// not changed; `image` must already be Format_ARGB32 or Format_RGB32.
cv::Mat viewOf(const QImage& image);
// A QImage (Format_ARGB32) that owns a copy of a CV_8UC4 picture; a null image for anything else.
QImage toImage(const cv::Mat& bgra);

} // namespace BgraImage
