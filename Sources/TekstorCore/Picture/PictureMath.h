#pragma once
// Shared arithmetic of the picture adjustments (image tune, look filters, edge fade) on BGRA
// frames (CV_8UC4): sRGB encoding, per-channel tone tables, tone curves, white-point gains and
// the banded parallel run that every adjustment uses.
#include <opencv2/core.hpp>

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace PictureMath {

// Rec. 709 luminance weights, used for every luminance in the program.
inline constexpr double kLumR = 0.2126;
inline constexpr double kLumG = 0.7152;
inline constexpr double kLumB = 0.0722;

// True for a frame the adjustments work on: a non-empty 8-bit BGRA picture.
bool isFrame(const cv::Mat& frame);

// sRGB transfer, extended past [0, 1] (mirrored below 0) so that chained steps need no clamp.
double toLinear(double encoded);
double toEncoded(double linear);

// Per-channel tone work in floating point: the value each of the 256 input codes has reached,
// per colour channel (index 0 = red, 1 = green, 2 = blue). Steps run on the values without
// clamping in between, as a float pipeline would; only `bgrCodes()` rounds and clamps to 8 bits.
class ChannelTones {
public:
    ChannelTones();
    // Applies f(channel, value) to every entry.
    void map(const std::function<double(int channel, double value)>& f);
    // Multiplies in linear light by the per-channel gains (red, green, blue).
    void gainLinear(const std::array<double, 3>& rgb);
    bool isIdentity() const;
    // The table as three rows of 256 8-bit codes: blue, green, red.
    std::array<std::array<uchar, 256>, 3> bgrCodes() const;

private:
    std::array<std::array<double, 256>, 3> v_;
};

// A smooth curve through control points (monotone cubic Hermite, so it does not overshoot the
// points); flat beyond the first and last point. Empty when the x values are not strictly rising.
class ToneCurve {
public:
    static std::optional<ToneCurve> through(const std::vector<std::pair<double, double>>& points);
    double operator()(double x) const;

private:
    std::vector<double> x_, y_, m_;
};

// Linear-light gains (red, green, blue) that turn the white of a light of `fromKelvin`/`fromTint`
// into the white of `toKelvin`/`toTint`, scaled so that a grey keeps its luminance. Empty when a
// temperature is not a positive finite number.
std::optional<std::array<double, 3>> whitePointGains(double fromKelvin, double fromTint, double toKelvin,
                                                     double toTint);

// 3x3 colour matrices in RGB order.
using Matrix3 = std::array<std::array<double, 3>, 3>;
Matrix3 identity3();
Matrix3 multiply(const Matrix3& a, const Matrix3& b); // a applied after b
Matrix3 saturationMatrix(double saturation);          // around the Rec. 709 grey
Matrix3 hueRotationMatrix(double radians);            // around the grey axis

// The `before` tables, the colour matrix (when given), the `after` tables (when given), alpha
// copied: what cv::LUT, cv::transform and cv::LUT do in turn, fused so a pixel crosses memory
// once; the matrix runs in 12-bit fixed point. Optionally also the Rec. 709 luminance of the
// result (CV_8UC1), for a following sharpening.
class ToneMixer {
public:
    ToneMixer(const ChannelTones& before, const Matrix3* mix, const ChannelTones* after);
    // One row of `width` BGRA pixels; `luma` may be null.
    void row(const uchar* src, uchar* dst, uchar* luma, int width) const;
    // The whole frame, in parallel bands; `dst` (and `luma`) are allocated as needed.
    void apply(const cv::Mat& src, cv::Mat& dst, cv::Mat* luma = nullptr) const;

private:
    std::array<std::array<uchar, 256>, 3> before_;
    std::array<std::array<uchar, 256>, 3> after_;
    int m_[3][3];
    short m16_[3][3] = {};
    bool simd_ = false;
    bool mix_;
    bool after_used_;
};

// Runs `body` on horizontal bands of rows [0, rows) on OpenCV's thread pool; the bands are the
// same on every call for the same number of rows.
void forEachBand(int rows, const std::function<void(const cv::Range& rows)>& body);

} // namespace PictureMath
