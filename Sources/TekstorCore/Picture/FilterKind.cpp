#include "Picture/FilterKind.h"

#include "Picture/PictureMath.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace PictureMath;

namespace {

// Brightness falls with the fourth power of the distance from the centre, measured in half
// diagonals and scaled by radius/2: at intensity 0.9 and radius 1.9 the corners keep about a
// quarter of their light, the middle of the long edges a little over half, the centre all of it.
cv::Mat applyVignette(const cv::Mat& frame, double intensity, double radius)
{
    cv::Mat out(frame.size(), CV_8UC4);
    const double cx = 0.5 * frame.cols, cy = 0.5 * frame.rows;
    const double halfDiag2 = cx * cx + cy * cy;
    const double s2 = (radius / 2) * (radius / 2) / halfDiag2; // r^2 scale
    forEachBand(frame.rows, [&](const cv::Range& r) {
        std::vector<float> dx2(size_t(frame.cols));
        for (int x = 0; x < frame.cols; ++x) {
            const double d = x + 0.5 - cx;
            dx2[size_t(x)] = float(d * d * s2);
        }
        cv::Mat factors(1, frame.cols, CV_8UC4);
        for (int y = r.start; y < r.end; ++y) {
            const double d = y + 0.5 - cy;
            const float dy2 = float(d * d * s2);
            auto* f = factors.ptr<cv::Vec4b>();
            for (int x = 0; x < frame.cols; ++x) {
                const float a2 = dx2[size_t(x)] + dy2;
                const uchar k = cv::saturate_cast<uchar>(255.f * (1.f - float(intensity) * a2 * a2));
                f[x] = cv::Vec4b(k, k, k, 255);
            }
            cv::Mat dst = out.row(y);
            cv::multiply(frame.row(y), factors, dst, 1.0 / 255.0);
        }
    });
    return out;
}

// Mix of the picture with its sepia rendering (the classic sepia matrix), by `intensity`.
cv::Mat applySepia(const cv::Mat& frame, double intensity)
{
    const Matrix3 tone{{{0.393, 0.769, 0.189}, {0.349, 0.686, 0.168}, {0.272, 0.534, 0.131}}};
    Matrix3 m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = (1 - intensity) * (i == j ? 1.0 : 0.0) + intensity * tone[i][j];
    cv::Mat out;
    ToneMixer(ChannelTones(), &m, nullptr).apply(frame, out);
    return out;
}

cv::Mat applyPositiveFilm(const cv::Mat& frame)
{
    // Exposure +0.2 EV and contrast 0.94 act per channel; saturation 1.32 and a hue turn of
    // 0.06 rad mix the channels; the tone curve and the white point 6500 K -> 6200 K, tint 4,
    // are a second per-channel table; then a 0.4 px blur.
    ChannelTones before;
    before.gainLinear({std::exp2(0.2), std::exp2(0.2), std::exp2(0.2)});
    before.map([](int, double v) { return (v - 0.5) * 0.94 + 0.5; });
    const Matrix3 mix = multiply(hueRotationMatrix(0.06), saturationMatrix(1.32));
    ChannelTones after;
    static const auto curve = ToneCurve::through({{0, 0.07}, {0.25, 0.24}, {0.5, 0.51}, {0.75, 0.79}, {1, 0.95}});
    after.map([](int, double v) { return (*curve)(v); });
    if (const auto gains = whitePointGains(6500, 0, 6200, 4))
        after.gainLinear(*gains);
    const ToneMixer toner(before, &mix, &after);

    // Each band tones its rows and one row above and below into its own buffer, then blurs from
    // there: the picture crosses memory once. The border pixels are repeated outwards, so the blur
    // pulls nothing dark in at the picture's edges.
    cv::Mat out(frame.size(), CV_8UC4);
    forEachBand(frame.rows, [&](const cv::Range& r) {
        const int top = std::max(r.start - 1, 0);
        const int bottom = std::min(r.end + 1, frame.rows);
        // Per band, never per thread: while OpenCV's blur waits on its own helpers, this thread
        // may pick up another band (of this frame or of a frame filtered at the same time).
        cv::Mat toned(bottom - top, frame.cols, CV_8UC4);
        for (int y = top; y < bottom; ++y)
            toner.row(frame.ptr<uchar>(y), toned.ptr<uchar>(y - top), nullptr, frame.cols);
        const cv::Mat own = toned.rowRange(r.start - top, r.end - top);
        cv::Mat dst = out.rowRange(r);
        cv::GaussianBlur(own, dst, cv::Size(3, 3), 0.4, 0.4, cv::BORDER_REPLICATE);
    });
    return out;
}

} // namespace

std::optional<FilterKind> FilterKind::fromRawValue(const QString& raw)
{
    for (FilterKind f : allCases()) {
        if (f.rawValue() == raw)
            return f;
    }
    return std::nullopt;
}

const std::array<FilterKind, 4>& FilterKind::allCases()
{
    static const std::array<FilterKind, 4> all{FilterKind::none, FilterKind::vignette, FilterKind::positiveFilm,
                                               FilterKind::sepia};
    return all;
}

QString FilterKind::rawValue() const
{
    switch (kind_) {
    case none:
        return QStringLiteral("none");
    case vignette:
        return QStringLiteral("vignette");
    case positiveFilm:
        return QStringLiteral("positiveFilm");
    case sepia:
        return QStringLiteral("sepia");
    }
    return QStringLiteral("none");
}

cv::Mat FilterKind::apply(const cv::Mat& frame) const
{
    if (kind_ == none || !isFrame(frame))
        return frame;
    switch (kind_) {
    case vignette:
        return applyVignette(frame, 0.9, 1.9);
    case sepia:
        return applySepia(frame, 0.35);
    case positiveFilm:
        return applyPositiveFilm(frame);
    case none:
        break;
    }
    return frame;
}
