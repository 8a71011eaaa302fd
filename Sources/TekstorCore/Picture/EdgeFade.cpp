/*
 * Darkens the side bands by multiplying each column with a precomputed factor, and moves the
 * settings for this to and from JSON. Loading checks only that the values are numbers, so the
 * fields may hold odd values; `apply` limits or rejects them when it draws. Saving refuses values
 * that are not finite.
 */
#include "Picture/EdgeFade.h"

#include "Base/SettingsKeys.h"
#include "Picture/PictureMath.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace PictureMath;

namespace {

// 0 at `black`, 1 at `white`, smooth (smoothstep) in between, flat beyond either.
double smoothRamp(double x, double black, double white)
{
    // Also works when `white` lies left of `black`, as on the right side of the picture: both
    // differences turn negative and their quotient runs from 0 to 1 as before. The two must
    // differ, or this divides by zero.
    const double t = std::clamp((x - black) / (white - black), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

} // namespace

cv::Mat EdgeFade::apply(const cv::Mat& frame) const
{
    // The negated test also catches a NaN strength. The returned `cv::Mat` shares its pixels with
    // the input, so writing to it would change the input too.
    if (!(strength > 0.001) || !std::isfinite(strength) || !std::isfinite(solid) || !std::isfinite(ramp))
        return frame;
    if (!isFrame(frame) || frame.cols <= 2 || frame.rows <= 2)
        return frame;

    const double halfW = 0.5 * frame.cols;
    const double cx = halfW;
    const double s = std::clamp(solid, 0.1, 0.98);
    // `inner` stays at least 0.02 below `s`, so the ramp never has zero width. With 1000 columns,
    // solid 0.667 and ramp 0.3, the left side is fully dark up to 166.5 and untouched from 316.5.
    const double inner = std::max(s - std::max(ramp, 0.02), 0.02);

    // The mask depends on the column only: one row of factors serves the whole picture. Where the
    // mask is white the factor is exactly 1, and those columns are copied untouched.
    cv::Mat factors(1, frame.cols, CV_8UC4);
    auto* f = factors.ptr<cv::Vec4b>();
    int leftEnd = 0;             // first column of the untouched middle
    int rightStart = frame.cols; // first column of the right band
    for (int x = 0; x < frame.cols; ++x) {
        const double px = x + 0.5;
        const double left = smoothRamp(px, cx - halfW * s, cx - halfW * inner);
        const double right = smoothRamp(px, cx + halfW * s, cx + halfW * inner);
        const double mask = std::min(left, right);
        // With strength 0.6 and mask 0 the factor is 102, so a colour value of 200 becomes 200 *
        // 102 / 255 = 80. A strength above 1 saturates at 0. The fourth factor, 255, keeps alpha
        // as it is.
        const uchar k = cv::saturate_cast<uchar>(255.0 * (1 - strength * (1 - mask)));
        f[x] = cv::Vec4b(k, k, k, 255);
        // Tests the rounded factor, so columns that round to 255 at the end of the ramp join the
        // copied middle.
        if (k < 255) {
            if (px < cx)
                leftEnd = x + 1;
            else if (rightStart == frame.cols)
                rightStart = x;
        }
    }
    rightStart = std::max(rightStart, leftEnd);

    cv::Mat out(frame.size(), CV_8UC4);
    const cv::Mat leftFactors = factors.colRange(0, leftEnd);
    const cv::Mat rightFactors = factors.colRange(rightStart, frame.cols);
    // Each output row depends only on its own source row and the factors, which are no longer
    // changed, so the bands can run in any order.
    forEachBand(frame.rows, [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            const cv::Mat src = frame.row(y);
            cv::Mat dst = out.row(y);
            if (leftEnd > 0) {
                // A view into `out`: size and type already match, so OpenCV writes into these
                // pixels instead of allocating a new matrix.
                cv::Mat d = dst.colRange(0, leftEnd);
                cv::multiply(src.colRange(0, leftEnd), leftFactors, d, 1.0 / 255.0);
            }
            if (rightStart > leftEnd)
                std::memcpy(dst.ptr(0, leftEnd), src.ptr(0, leftEnd), size_t(rightStart - leftEnd) * 4);
            if (rightStart < frame.cols) {
                cv::Mat d = dst.colRange(rightStart, frame.cols);
                cv::multiply(src.colRange(rightStart, frame.cols), rightFactors, d, 1.0 / 255.0);
            }
        }
    });
    return out;
}

QJsonObject EdgeFade::toJson() const
{
    return QJsonObject{
        {QStringLiteral("strength"), strength}, {QStringLiteral("solid"), solid}, {QStringLiteral("ramp"), ramp}};
}

std::optional<EdgeFade> EdgeFade::fromJson(const QJsonObject& o)
{
    // Needed because `read` returns empty both for an absent key and for a wrong type; only the
    // second may reject the whole object.
    bool ok = true;
    // A key that is there must hold a number; null counts as not there.
    auto read = [&](const char* key) -> std::optional<double> {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isDouble()) {
            ok = false;
            return std::nullopt;
        }
        return v.toDouble();
    };
    EdgeFade fade;
    fade.strength = read("strength").value_or(0);
    // A "solid" of the wrong type also lets "start" be read, but `ok` is already false, so the
    // object is still rejected.
    std::optional<double> solid = read("solid");
    if (!solid)
        solid = read("start"); // older name of the same field, read only when "solid" is absent
    fade.solid = solid.value_or(0.667);
    fade.ramp = read("ramp").value_or(0.3);
    if (!ok)
        return std::nullopt;
    return fade;
}

std::optional<EdgeFade> EdgeFade::fromJsonBytes(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return fromJson(doc.object());
}

bool EdgeFade::save() const
{
    // JSON has no notation for NaN or infinity, so such a value could not be read back.
    if (!std::isfinite(strength) || !std::isfinite(solid) || !std::isfinite(ramp))
        return false;
    SettingsKeys::edgeFade.write(toJson());
    return true;
}

EdgeFade EdgeFade::load()
{
    const std::optional<QJsonValue> stored = SettingsKeys::edgeFade.read();
    if (!stored || !stored->isObject())
        return EdgeFade{};
    // One field of the wrong type discards the others too, giving the full defaults rather than a
    // mixture.
    return fromJson(stored->toObject()).value_or(EdgeFade{});
}
