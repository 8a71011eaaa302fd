#pragma once
// Small BGRA frames for the picture tests.
#include <opencv2/core.hpp>

#include <cstdlib>

namespace PictureFrames {

inline cv::Mat solid(int w, int h, cv::Vec4b bgra)
{
    return cv::Mat(h, w, CV_8UC4, cv::Scalar(bgra[0], bgra[1], bgra[2], bgra[3]));
}

inline cv::Mat grey(int w, int h, uchar v, uchar alpha = 255) { return solid(w, h, cv::Vec4b(v, v, v, alpha)); }

// Every grey level from black to white across the width, the same on each row; alpha varies by row.
inline cv::Mat greyRamp(int w = 256, int h = 8)
{
    cv::Mat m(h, w, CV_8UC4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uchar v = cv::saturate_cast<uchar>(x * 255 / (w - 1));
            m.at<cv::Vec4b>(y, x) = cv::Vec4b(v, v, v, uchar(255 - y * 10));
        }
    return m;
}

// A colourful picture: hue and brightness vary over the frame; alpha varies too.
inline cv::Mat colourful(int w = 64, int h = 48)
{
    cv::Mat m(h, w, CV_8UC4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            m.at<cv::Vec4b>(y, x) = cv::Vec4b(uchar(x * 255 / (w - 1)), uchar((x + y) * 3 % 256),
                                              uchar(255 - y * 255 / (h - 1)), uchar(100 + (x * y) % 156));
    return m;
}

inline bool samePixels(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Every pixel has equal blue, green and red.
inline bool allGrey(const cv::Mat& m)
{
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x) {
            const cv::Vec4b p = m.at<cv::Vec4b>(y, x);
            if (p[0] != p[1] || p[1] != p[2])
                return false;
        }
    return true;
}

inline bool sameAlpha(const cv::Mat& a, const cv::Mat& b)
{
    cv::Mat aa, ba;
    cv::extractChannel(a, aa, 3);
    cv::extractChannel(b, ba, 3);
    return cv::norm(aa, ba, cv::NORM_INF) == 0;
}

inline int channel(const cv::Mat& m, int x, int y, int c) { return m.at<cv::Vec4b>(y, x)[c]; }

} // namespace PictureFrames
