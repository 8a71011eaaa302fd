#include "Picture/ImageTune.h"

#include "Base/SettingsKeys.h"
#include "Picture/PictureMath.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>

using namespace PictureMath;

const ImageTune ImageTune::neutral{};

namespace {

bool isFiniteValue(double v) { return std::isfinite(v); }

// Shadow lift on encoded values: strongest around a third of the range, nothing at black and white.
double liftShadows(double v, double amount)
{
    const double x = std::clamp(v, 0.0, 1.0);
    return v + amount * x * (1 - x) * (1 - x);
}

// Adds `amount` times the luminance detail (luminance minus its blur) to the three colours, so
// only brightness edges are sharpened and flat areas and greys keep their colour.
void sharpenLuminance(cv::Mat& frame, const cv::Mat& luma, double amount, double radius)
{
    const int gain = int(std::lround(std::min(amount, 64.0) * 256)); // 8.8 fixed point
    forEachBand(frame.rows, [&](const cv::Range& r) {
        // The band's blur reads the rows above and below it from the whole luminance plane (a
        // region of a larger matrix borrows its neighbours), so bands join seamlessly; only the
        // picture's own borders are repeated outwards.
        // Per band, never per thread: while OpenCV's blur waits on its own helpers, this thread
        // may pick up another band (of this frame or of a frame tuned at the same time).
        cv::Mat blurred;
        cv::GaussianBlur(luma.rowRange(r), blurred, cv::Size(0, 0), radius, radius, cv::BORDER_REPLICATE);
        for (int y = r.start; y < r.end; ++y) {
            uchar* p = frame.ptr<uchar>(y);
            const uchar* l = luma.ptr<uchar>(y);
            const uchar* b = blurred.ptr<uchar>(y - r.start);
            int x = 0;
#if CV_SIMD128
            // 16 pixels at a time, the very same arithmetic as the loop below.
            {
                using namespace cv;
                const v_int16x8 vgain = v_setall_s16(short(gain));
                const v_int32x4 half = v_setall_s32(1 << 7);
                for (; x + 16 <= frame.cols; x += 16, p += 64) {
                    v_uint8x16 cb, cg, cr, ca;
                    v_load_deinterleave(p, cb, cg, cr, ca);
                    v_uint16x8 l0, l1, b0, b1;
                    v_expand(v_load(l + x), l0, l1);
                    v_expand(v_load(b + x), b0, b1);
                    v_int32x4 e0, e1, e2, e3;
                    v_mul_expand(v_reinterpret_as_s16(l0) - v_reinterpret_as_s16(b0), vgain, e0, e1);
                    v_mul_expand(v_reinterpret_as_s16(l1) - v_reinterpret_as_s16(b1), vgain, e2, e3);
                    const v_int16x8 d0 = v_pack(v_shr<8>(e0 + half), v_shr<8>(e1 + half));
                    const v_int16x8 d1 = v_pack(v_shr<8>(e2 + half), v_shr<8>(e3 + half));
                    auto add = [&](const v_uint8x16& c) {
                        v_uint16x8 c0, c1;
                        v_expand(c, c0, c1);
                        return v_pack_u(v_reinterpret_as_s16(c0) + d0, v_reinterpret_as_s16(c1) + d1);
                    };
                    v_store_interleave(p, add(cb), add(cg), add(cr), ca);
                }
            }
#endif
            for (; x < frame.cols; ++x, p += 4) {
                const int d = (gain * (int(l[x]) - int(b[x])) + (1 << 7)) >> 8;
                p[0] = uchar(std::clamp(p[0] + d, 0, 255));
                p[1] = uchar(std::clamp(p[1] + d, 0, 255));
                p[2] = uchar(std::clamp(p[2] + d, 0, 255));
            }
        }
    });
}

} // namespace

bool ImageTune::isNeutral() const { return *this == neutral; }

cv::Mat ImageTune::apply(const cv::Mat& frame) const
{
    if (isNeutral() || !isFrame(frame))
        return frame;

    // Steps 1 to 4a act on each channel alone and are gathered into one tone table; saturation mixes
    // the channels; black point and warmth are a second table. The tables keep the float values
    // between steps, so only the frame's own 8 bits round.
    ChannelTones before;
    ChannelTones after;
    bool mixChannels = false;
    Matrix3 mix = identity3();
    ChannelTones* tones = &before;

    // 1. Exposure.
    if (exposure != 0) {
        const double gain = std::exp2(exposure);
        if (isFiniteValue(gain))
            tones->gainLinear({gain, gain, gain});
    }
    // 2. White balance, scaled so the luminance of a grey stays.
    if (wbR != 1 || wbB != 1) {
        const double k = kLumR * wbR + kLumG + kLumB * wbB;
        if (isFiniteValue(wbR) && isFiniteValue(wbB) && isFiniteValue(k) && k != 0)
            tones->gainLinear({wbR / k, 1 / k, wbB / k});
    }
    // 3. Shadows.
    if (shadows != 0 && isFiniteValue(shadows))
        tones->map([&](int, double v) { return liftShadows(v, shadows); });
    // 4. Contrast, then saturation.
    if (contrast != 1 || saturation != 1) {
        if (isFiniteValue(contrast) && isFiniteValue(saturation)) {
            tones->map([&](int, double v) { return (v - 0.5) * contrast + 0.5; });
            if (saturation != 1) {
                mixChannels = true;
                mix = saturationMatrix(saturation);
                tones = &after;
            }
        }
    }
    // 5. Black point. Its first point must stay left of the fixed second one (x 0.28): a curve
    // that cannot be drawn is skipped.
    if (black != 0 && isFiniteValue(black)) {
        const std::pair<double, double> first = black > 0 ? std::pair{black, 0.0} : std::pair{0.0, -black};
        if (const auto curve = ToneCurve::through({first, {0.28, 0.26}, {0.5, 0.5}, {0.75, 0.75}, {1, 1}}))
            tones->map([&](int, double v) { return (*curve)(v); });
    }
    // 6. Warmth.
    if (warmth != 0 && isFiniteValue(warmth)) {
        if (const auto gains = whitePointGains(6500, 0, 6500 - 6 * warmth, 0))
            tones->gainLinear(*gains);
    }

    const bool sharpen = sharpness > 0 && isFiniteValue(sharpness);
    // Every step was skipped (say, a negative sharpness alone): the picture stays as it is.
    if (before.isIdentity() && !mixChannels && !sharpen)
        return frame;

    cv::Mat out;
    cv::Mat luma;
    ToneMixer(before, mixChannels ? &mix : nullptr, mixChannels ? &after : nullptr)
        .apply(frame, out, sharpen ? &luma : nullptr);

    // 7. Luminance sharpening, radius 1.69 px at 1080 lines, scaled with the height.
    if (sharpen) {
        const double radius = std::clamp(out.rows * 1.69 / 1080.0, 0.5, 4.0);
        sharpenLuminance(out, luma, 0.8 * sharpness, radius);
    }
    return out;
}

QJsonObject ImageTune::toJson() const
{
    return QJsonObject{{QStringLiteral("exposure"), exposure},
                       {QStringLiteral("contrast"), contrast},
                       {QStringLiteral("shadows"), shadows},
                       {QStringLiteral("black"), black},
                       {QStringLiteral("saturation"), saturation},
                       {QStringLiteral("sharpness"), sharpness},
                       {QStringLiteral("warmth"), warmth},
                       {QStringLiteral("wbR"), wbR},
                       {QStringLiteral("wbB"), wbB}};
}

ImageTune ImageTune::fromJson(const QJsonObject& o)
{
    auto read = [&](const char* key, double fallback) {
        const QJsonValue v = o.value(QLatin1String(key));
        return v.isDouble() ? v.toDouble() : fallback;
    };
    ImageTune t;
    t.exposure = read("exposure", neutral.exposure);
    t.contrast = read("contrast", neutral.contrast);
    t.shadows = read("shadows", neutral.shadows);
    t.black = read("black", neutral.black);
    t.saturation = read("saturation", neutral.saturation);
    t.sharpness = read("sharpness", neutral.sharpness);
    t.warmth = read("warmth", neutral.warmth);
    t.wbR = read("wbR", neutral.wbR);
    t.wbB = read("wbB", neutral.wbB);
    return t;
}

std::optional<ImageTune> ImageTune::fromJsonBytes(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return fromJson(doc.object());
}

bool ImageTune::save() const
{
    for (double v : {exposure, contrast, shadows, black, saturation, sharpness, warmth, wbR, wbB}) {
        if (!isFiniteValue(v))
            return false;
    }
    SettingsKeys::imageTune.write(toJson());
    return true;
}

ImageTune ImageTune::load()
{
    const std::optional<QJsonValue> stored = SettingsKeys::imageTune.read();
    if (!stored || !stored->isObject())
        return neutral;
    return fromJson(stored->toObject());
}
