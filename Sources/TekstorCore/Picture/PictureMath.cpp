/*
 * Turns picture adjustments into small lookup tables and applies them to BGRA pixels. Tone steps
 * such as linear gains and curves change the floating-point entries of a ChannelTones, so their
 * cost does not depend on the frame size. ToneMixer then freezes one or two such tables and an
 * optional matrix into 8-bit codes and fixed-point integers when it is built, and runs them over
 * the rows in parallel bands. Colours are in RGB order in the tables and matrices but BGR in the
 * pixels, and the flip happens once, in bgrCodes() and the ToneMixer constructor.
 */
#include "Picture/PictureMath.h"

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <cmath>

namespace PictureMath {

bool isFrame(const cv::Mat& frame) { return !frame.empty() && frame.type() == CV_8UC4 && frame.dims == 2; }

// The negative branch recurses once at most, since -e is then positive. NaN fails both comparisons
// and comes out of pow as NaN. Example: 0.5 gives (0.555 / 1.055)^2.4, about 0.214.
double toLinear(double e)
{
    if (e < 0)
        return -toLinear(-e);
    return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
}

// Inverse of toLinear, with the same mirroring, so a value outside 0..1 survives a round trip
// between the two.
double toEncoded(double l)
{
    if (l < 0)
        return -toEncoded(-l);
    return l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
}

// Starts as the identity: code i holds i / 255 in all three channels.
ChannelTones::ChannelTones()
{
    for (auto& channel : v_) {
        for (int i = 0; i < 256; ++i)
            channel[i] = i / 255.0;
    }
}

void ChannelTones::map(const std::function<double(int, double)>& f)
{
    for (int c = 0; c < 3; ++c) {
        for (double& value : v_[c])
            value = f(c, value);
    }
}

// The gain is applied to light, not to the encoded value: a gain of 2 takes 0.5 to 0.214, then
// 0.428, then back to about 0.686. Results above 1 are kept, so a later step can still bring them
// down into range.
void ChannelTones::gainLinear(const std::array<double, 3>& rgb)
{
    map([&](int c, double v) { return toEncoded(toLinear(v) * rgb[c]); });
}

// Compares rounded codes, not the doubles: a change too small to move a code, such as 100 becoming
// 100.3, still counts as identity. NaN is tested first because converting it to an integer has no
// dependable result.
bool ChannelTones::isIdentity() const
{
    for (const auto& channel : v_) {
        for (int i = 0; i < 256; ++i) {
            if (std::isnan(channel[i]) || cv::saturate_cast<uchar>(channel[i] * 255.0) != i)
                return false;
        }
    }
    return true;
}

namespace {
// Extreme stored numbers can still meet as inf - inf or 0 * inf a few steps on; such an entry
// reads as black rather than whatever the rounding of NaN gives.
uchar toCode(double v) { return std::isnan(v) ? 0 : cv::saturate_cast<uchar>(v * 255.0); }
} // namespace

std::array<std::array<uchar, 256>, 3> ChannelTones::bgrCodes() const
{
    std::array<std::array<uchar, 256>, 3> codes{};
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 256; ++i)
            codes[size_t(c)][size_t(i)] = toCode(v_[size_t(2 - c)][size_t(i)]);
    }
    return codes;
}

// Prepares the knots and one tangent per knot; operator() then only has to find a segment and
// evaluate it. Fewer than two points, a non-finite coordinate or a repeated x gives no curve.
std::optional<ToneCurve> ToneCurve::through(const std::vector<std::pair<double, double>>& points)
{
    if (points.size() < 2)
        return std::nullopt;
    ToneCurve c;
    for (const auto& [x, y] : points) {
        if (!std::isfinite(x) || !std::isfinite(y))
            return std::nullopt;
        // Strictly rising x keeps each segment's width above zero, which both the slopes below and
        // the evaluation divide by. It is also what the binary search in operator() relies on.
        if (!c.x_.empty() && !(x > c.x_.back()))
            return std::nullopt;
        c.x_.push_back(x);
        c.y_.push_back(y);
    }
    // Fritsch-Carlson tangents.
    const size_t n = c.x_.size();
    std::vector<double> d(n - 1);
    for (size_t i = 0; i + 1 < n; ++i)
        d[i] = (c.y_[i + 1] - c.y_[i]) / (c.x_[i + 1] - c.x_[i]);
    c.m_.assign(n, 0);
    c.m_[0] = d[0];
    c.m_[n - 1] = d[n - 2];
    // Where the slope changes sign or one side is flat, the tangent is zero, so a peak or valley
    // stays at its knot. Elsewhere it is the mean of the two neighbouring slopes.
    for (size_t i = 1; i + 1 < n; ++i)
        c.m_[i] = (d[i - 1] * d[i] <= 0) ? 0 : (d[i - 1] + d[i]) / 2;
    // Limits the tangents so that no segment overshoots: the ratios a and b of the end tangents to
    // the slope must lie within a circle of radius 3. For points (0,0), (1,10), (2,11) the second
    // segment has slope 1 and tangents 5.5 and 1, so s = 31.25 and they shrink to about 2.95 and
    // 0.54. Tangents only ever shrink here, so a segment already handled stays within its limit.
    for (size_t i = 0; i + 1 < n; ++i) {
        // A level segment needs level tangents at both ends; leaving here also avoids dividing by
        // a zero slope.
        if (d[i] == 0) {
            c.m_[i] = c.m_[i + 1] = 0;
            continue;
        }
        const double a = c.m_[i] / d[i];
        const double b = c.m_[i + 1] / d[i];
        const double s = a * a + b * b;
        if (s > 9) {
            const double t = 3 / std::sqrt(s);
            c.m_[i] = t * a * d[i];
            c.m_[i + 1] = t * b * d[i];
        }
    }
    return c;
}

double ToneCurve::operator()(double x) const
{
    // The negated comparison also catches NaN, which gets the first y. Otherwise the search below
    // would land on the last knot and read past the end of the arrays.
    if (!(x > x_.front()))
        return y_.front();
    if (!(x < x_.back()))
        return y_.back();
    // upper_bound finds the first knot right of x, so the one before it starts the segment. The
    // two guards above ensure that both i and i + 1 exist.
    const size_t i = size_t(std::upper_bound(x_.begin(), x_.end(), x) - x_.begin()) - 1;
    const double h = x_[i + 1] - x_[i];
    const double t = (x - x_[i]) / h;
    const double t2 = t * t, t3 = t2 * t;
    // Cubic Hermite blend of the two end values and tangents. The tangents are per unit of x while
    // t runs from 0 to 1, hence the factor h.
    return (2 * t3 - 3 * t2 + 1) * y_[i] + (t3 - 2 * t2 + t) * h * m_[i] + (-2 * t3 + 3 * t2) * y_[i + 1]
        + (t3 - t2) * h * m_[i + 1];
}

namespace {

// Chromaticity (CIE 1960 u, v) of a black body, after Kim et al.'s fit of the Planckian locus;
// the fit holds from 1667 K to 25000 K, so temperatures are kept within that span.
std::pair<double, double> planckUV(double kelvin)
{
    const double t = std::clamp(kelvin, 1667.0, 25000.0);
    // The fit is a cubic in 1000 / T. At 6500 K, t1 is about 0.1538 and the chromaticity comes out
    // near x = 0.3135, y = 0.3237.
    const double t1 = 1e3 / t, t2 = t1 * t1, t3 = t2 * t1;
    double x;
    if (t <= 4000)
        x = -0.2661239 * t3 - 0.2343589 * t2 + 0.8776956 * t1 + 0.179910;
    else
        x = -3.0258469 * t3 + 2.1070379 * t2 + 0.2226347 * t1 + 0.240390;
    double y;
    if (t <= 2222)
        y = -1.1063814 * x * x * x - 1.34811020 * x * x + 2.18555832 * x - 0.20219683;
    else if (t <= 4000)
        y = -0.9549476 * x * x * x - 1.37418593 * x * x + 2.09137015 * x - 0.16748867;
    else
        y = 3.0817580 * x * x * x - 5.87338670 * x * x + 3.75112997 * x - 0.37001483;
    const double den = -2 * x + 12 * y + 3;
    return {4 * x / den, 6 * y / den};
}

// Linear sRGB of the white of a light; tint moves it off the black-body line, positive towards
// magenta, 3000 tint units per unit of u, v distance.
std::array<double, 3> whiteRGB(double kelvin, double tint)
{
    auto [u, v] = planckUV(kelvin);
    // A second point 10 K further on gives the direction of the locus. Where planckUV clamps both
    // temperatures to the same limit, the points coincide, len is 0 and tint has no effect.
    const auto [u2, v2] = planckUV(kelvin + 10);
    double nu = -(v2 - v), nv = u2 - u; // normal to the locus
    const double len = std::hypot(nu, nv);
    if (len > 0) {
        nu /= len;
        nv /= len;
        if (nv > 0) { // make it point towards magenta (lower v)
            nu = -nu;
            nv = -nv;
        }
        u += nu * tint / 3000.0;
        v += nv * tint / 3000.0;
    }
    // Back from u, v to x, y, then to XYZ with Y fixed at 1, so two lights are compared at equal
    // luminance before the sRGB matrix is applied.
    const double den = 2 * u - 8 * v + 4;
    const double x = 3 * u / den, y = 2 * v / den;
    const double X = x / y, Y = 1.0, Z = (1 - x - y) / y;
    return {3.2406 * X - 1.5372 * Y - 0.4986 * Z, -0.9689 * X + 1.8758 * Y + 0.0415 * Z,
            0.0557 * X - 0.2040 * Y + 1.0570 * Z};
}

} // namespace

std::optional<std::array<double, 3>> whitePointGains(double fromKelvin, double fromTint, double toKelvin, double toTint)
{
    // Written as !(x > 0) so that NaN is refused along with zero and negative temperatures.
    if (!(fromKelvin > 0) || !(toKelvin > 0) || !std::isfinite(fromKelvin) || !std::isfinite(toKelvin)
        || !std::isfinite(fromTint) || !std::isfinite(toTint))
        return std::nullopt;
    const auto from = whiteRGB(fromKelvin, fromTint);
    const auto to = whiteRGB(toKelvin, toTint);
    std::array<double, 3> g{};
    for (int c = 0; c < 3; ++c) {
        // These values are divisors. A very warm source can lie outside sRGB: at 1667 K without
        // tint, blue is about -0.04, so no gains can be formed.
        if (!(from[c] > 0))
            return std::nullopt;
        g[c] = to[c] / from[c];
    }
    // k is the luminance a white would have after the raw gains; dividing by it restores the
    // original. Raw gains 1.2, 1, 0.7 give k = 1.0209 and become about 1.175, 0.980, 0.686.
    const double k = kLumR * g[0] + kLumG * g[1] + kLumB * g[2];
    if (!(k > 0) || !std::isfinite(k))
        return std::nullopt;
    for (double& v : g)
        v /= k;
    return g;
}

Matrix3 identity3() { return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }

Matrix3 multiply(const Matrix3& a, const Matrix3& b)
{
    Matrix3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r[i][j] += a[i][k] * b[k][j];
    return r;
}

// Blends the identity with a matrix whose rows are all the luminance weights. Each row sums to 1,
// so greys stay put; 0 gives pure grey and 1 the identity. At 1.5 the red row is 1.3937, -0.3576,
// -0.0361.
Matrix3 saturationMatrix(double s)
{
    const double w[3] = {kLumR, kLumG, kLumB};
    Matrix3 m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = (i == j ? s : 0.0) + (1 - s) * w[j];
    return m;
}

// Each row sums to c + 3o = 1, which keeps greys fixed. At 120 degrees c + o and o - s are 0 and o
// + s is 1, so pure red becomes pure green; luminance is therefore not preserved.
Matrix3 hueRotationMatrix(double a)
{
    const double c = std::cos(a), s = std::sin(a) / std::sqrt(3.0), o = (1 - c) / 3;
    return {{{c + o, o - s, o + s}, {o + s, c + o, o - s}, {o - s, o + s, c + o}}};
}

namespace {

using Codes = std::array<std::array<uchar, 256>, 3>;

// 709 weights in 8-bit fixed point: 19 + 183 + 54 = 256.
constexpr int kYB = 19, kYG = 183, kYR = 54;

// The flags are template parameters, so a disabled stage leaves no test in the pixel loop. Tables,
// matrix and pixels are all in BGR order here.
template <bool Mix, bool After, bool Luma>
void toneMixRowScalar(const uchar* s, uchar* d, uchar* l, int width, const Codes& a, const Codes& b,
                      const int (&m)[3][3])
{
    for (int x = 0; x < width; ++x, s += 4, d += 4) {
        int c0 = a[0][s[0]], c1 = a[1][s[1]], c2 = a[2][s[2]];
        if constexpr (Mix) {
            // Adding 2048, half of 4096, before the shift rounds to nearest. The clamp that
            // follows also keeps the values valid as indices into the second table.
            const int n0 = (m[0][0] * c0 + m[0][1] * c1 + m[0][2] * c2 + 2048) >> 12;
            const int n1 = (m[1][0] * c0 + m[1][1] * c1 + m[1][2] * c2 + 2048) >> 12;
            const int n2 = (m[2][0] * c0 + m[2][1] * c1 + m[2][2] * c2 + 2048) >> 12;
            c0 = std::clamp(n0, 0, 255);
            c1 = std::clamp(n1, 0, 255);
            c2 = std::clamp(n2, 0, 255);
        }
        if constexpr (After) {
            c0 = b[0][c0];
            c1 = b[1][c1];
            c2 = b[2][c2];
        }
        d[0] = uchar(c0);
        d[1] = uchar(c1);
        d[2] = uchar(c2);
        d[3] = s[3];
        // The weights sum to 256, so a grey keeps its exact code and white gives (65280 + 128) >>
        // 8 = 255, with no clamp needed.
        if constexpr (Luma)
            l[x] = uchar((kYB * c0 + kYG * c1 + kYR * c2 + 128) >> 8);
    }
}

#if CV_SIMD128
// The same as toneMixRowScalar<true, After, Luma> with the matrix on 8 pixels at a time: the
// table look-ups stay scalar, the 3x3 fixed-point products run as 16-bit dot products (pairs of
// channels, and red paired with the rounding constant). Needs every entry to fit in 16 bits.
template <bool After, bool Luma>
void toneMixRowSimd(const uchar* s, uchar* d, uchar* l, int width, const Codes& a, const Codes& b,
                    const short (&m16)[3][3])
{
    using namespace cv;
    constexpr int kChunk = 64;
    alignas(16) short p0[kChunk], p1[kChunk], p2[kChunk];
    alignas(16) uchar q0[kChunk], q1[kChunk], q2[kChunk];
    const short half = 2048;
    v_int16x8 k01[3], k2r[3];
    // Coefficients are laid out to match the zipped pixels: one dot product yields m0 * c0 + m1 *
    // c1, the other m2 * c2 + 2048 * 1, which brings in the rounding term without a separate
    // addition.
    for (int i = 0; i < 3; ++i) {
        k01[i] = v_int16x8(m16[i][0], m16[i][1], m16[i][0], m16[i][1], m16[i][0], m16[i][1], m16[i][0], m16[i][1]);
        k2r[i] = v_int16x8(m16[i][2], half, m16[i][2], half, m16[i][2], half, m16[i][2], half);
    }
    const v_int16x8 ones = v_setall_s16(1);
    for (int x0 = 0; x0 < width; x0 += kChunk) {
        const int n = std::min(kChunk, width - x0);
        const uchar* sp = s + 4 * x0;
        for (int i = 0; i < n; ++i, sp += 4) {
            p0[i] = a[0][sp[0]];
            p1[i] = a[1][sp[1]];
            p2[i] = a[2][sp[2]];
        }
        // Fills the last group of 8 so that the vector loads don't read unset values. A chunk of
        // 36 pixels is padded to 40; the chunk size is a multiple of 8, so padding stays inside
        // the buffers, and the copy loop below stops at n and drops the extra results.
        for (int i = n; i < ((n + 7) & ~7); ++i)
            p0[i] = p1[i] = p2[i] = 0;
        for (int i = 0; i < n; i += 8) {
            const v_int16x8 c0 = v_load(p0 + i), c1 = v_load(p1 + i), c2 = v_load(p2 + i);
            v_int16x8 lo01, hi01, lo2r, hi2r;
            v_zip(c0, c1, lo01, hi01);
            v_zip(c2, ones, lo2r, hi2r);
            uchar* outs[3] = {q0 + i, q1 + i, q2 + i};
            for (int k = 0; k < 3; ++k) {
                const v_int32x4 lo = v_shr<12>(v_dotprod(lo01, k01[k]) + v_dotprod(lo2r, k2r[k]));
                const v_int32x4 hi = v_shr<12>(v_dotprod(hi01, k01[k]) + v_dotprod(hi2r, k2r[k]));
                v_pack_u_store(outs[k], v_pack(lo, hi)); // saturates to 0..255
            }
        }
        uchar* dp = d + 4 * x0;
        sp = s + 4 * x0;
        for (int i = 0; i < n; ++i, sp += 4, dp += 4) {
            int c0 = q0[i], c1 = q1[i], c2 = q2[i];
            if constexpr (After) {
                c0 = b[0][c0];
                c1 = b[1][c1];
                c2 = b[2][c2];
            }
            dp[0] = uchar(c0);
            dp[1] = uchar(c1);
            dp[2] = uchar(c2);
            dp[3] = sp[3];
            if constexpr (Luma)
                l[x0 + i] = uchar((kYB * c0 + kYG * c1 + kYR * c2 + 128) >> 8);
        }
    }
}
#endif

} // namespace

// Takes its own converted copies, so the tables and matrix passed in need not outlive the mixer.
// Without `after` its table is zero-filled and never read, because after_used_ is false.
ToneMixer::ToneMixer(const ChannelTones& before, const Matrix3* mix, const ChannelTones* after)
    : before_(before.bgrCodes())
    , after_(after ? after->bgrCodes() : std::array<std::array<uchar, 256>, 3>{})
    , m_{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}
    , mix_(mix != nullptr)
    , after_used_(after != nullptr)
{
    if (!mix)
        return;
    // BGR-ordered fixed point, 4096 = 1.0; factors capped so that 3 * 255 * factor stays in an int.
    auto entry = [&](int i, int j) { return std::clamp((*mix)[size_t(2 - i)][size_t(2 - j)], -500.0, 500.0); };
    // The cap gives at most 3 * 255 * 500 * 4096 = 1,566,720,000, below the int limit of
    // 2,147,483,647.
    for (int i = 0; i < 3; ++i) {
        double rowSum = 0;
        for (int j = 0; j < 3; ++j) {
            m_[i][j] = int(std::lround(entry(i, j) * 4096));
            // Sums the capped entries before rounding, as the reference for the correction below.
            // At saturation 1.4 the green row rounds to -118, 4563, -348, which sums to 4097, so
            // its diagonal becomes 4562.
            rowSum += entry(i, j);
        }
        // Rounding each entry alone could leave a row summing to 4095 or 4097 where the matrix row
        // sums to 1, and greys would drift; the diagonal takes up the difference.
        m_[i][i] += int(std::lround(rowSum * 4096)) - (m_[i][0] + m_[i][1] + m_[i][2]);
    }
    // The vector path multiplies in 16 bits: factors up to about 8 (saturation 7 and less).
    simd_ = true;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // One entry that doesn't fit sends the whole mixer down the scalar path, so the
            // clamped copies in m16_ are never used for pixels in that case.
            simd_ = simd_ && std::abs(m_[i][j]) <= 32767;
            m16_[i][j] = short(std::clamp(m_[i][j], -32768, 32767));
        }
}

void ToneMixer::row(const uchar* src, uchar* dst, uchar* luma, int width) const
{
#if CV_SIMD128
    if (mix_ && simd_) {
        if (after_used_)
            return luma ? toneMixRowSimd<true, true>(src, dst, luma, width, before_, after_, m16_)
                        : toneMixRowSimd<true, false>(src, dst, luma, width, before_, after_, m16_);
        return luma ? toneMixRowSimd<false, true>(src, dst, luma, width, before_, after_, m16_)
                    : toneMixRowSimd<false, false>(src, dst, luma, width, before_, after_, m16_);
    }
#endif
    // Packs the three options into bits, so matrix plus luminance without a second table is 5.
    // Choosing once per row keeps the decision out of the pixel loop.
    const int kind = (mix_ ? 4 : 0) | (after_used_ ? 2 : 0) | (luma ? 1 : 0);
    switch (kind) {
    case 0:
        return toneMixRowScalar<false, false, false>(src, dst, luma, width, before_, after_, m_);
    case 1:
        return toneMixRowScalar<false, false, true>(src, dst, luma, width, before_, after_, m_);
    case 2:
        return toneMixRowScalar<false, true, false>(src, dst, luma, width, before_, after_, m_);
    case 3:
        return toneMixRowScalar<false, true, true>(src, dst, luma, width, before_, after_, m_);
    case 4:
        return toneMixRowScalar<true, false, false>(src, dst, luma, width, before_, after_, m_);
    case 5:
        return toneMixRowScalar<true, false, true>(src, dst, luma, width, before_, after_, m_);
    case 6:
        return toneMixRowScalar<true, true, false>(src, dst, luma, width, before_, after_, m_);
    default:
        return toneMixRowScalar<true, true, true>(src, dst, luma, width, before_, after_, m_);
    }
}

// Expects a frame that passes isFrame(); the source type is not checked here. The bands write
// separate rows and row() changes no member, so no locking is needed.
void ToneMixer::apply(const cv::Mat& src, cv::Mat& dst, cv::Mat* luma) const
{
    dst.create(src.size(), CV_8UC4);
    if (luma)
        luma->create(src.size(), CV_8UC1);
    forEachBand(src.rows, [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y)
            row(src.ptr<uchar>(y), dst.ptr<uchar>(y), luma ? luma->ptr<uchar>(y) : nullptr, src.cols);
    });
}

void forEachBand(int rows, const std::function<void(const cv::Range&)>& body)
{
    if (rows <= 0)
        return;
    // Bands of a fixed 16 rows, whatever the thread count and however the pool splits the work:
    // OpenCV's blur rounds a little differently for different region sizes, and a frame must come
    // out the same every time. 16 rows keep bands small enough to even out busy threads.
    constexpr int kBandRows = 16;
    // Rounds up so that a short last band is included: 1080 rows make 68 bands, the last covering
    // rows 1072 to 1079.
    const int bands = (rows + kBandRows - 1) / kBandRows;
    // The pool divides band numbers, not rows, so its split can't move a band's edges. `body` may
    // run on several threads at once, and the call returns when all bands are done.
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& r) {
        for (int band = r.start; band < r.end; ++band)
            body(cv::Range(band * kBandRows, std::min((band + 1) * kBandRows, rows)));
    });
}

} // namespace PictureMath
