/*
 * Picks the subject's pixel rectangle and averages the brightness inside it, while counting
 * blown-out pixels over the whole picture. region turns face boxes into columns and rows, and
 * measure takes such a rectangle and splits it at mid(). Both assume the same kWidth × kHeight
 * grid, so the buffer must have that size.
 */
#include "Recording/LightMeasurement.h"

#include <algorithm>

namespace LightMeasurement {

namespace {
constexpr LightRegion kCentre{64, 256, 18, 162, false};

int whole(double v) { return int(v); }
} // namespace

LightRegion region(const std::vector<NormalisedBox>& faces)
{
    const NormalisedBox* chosen = nullptr;
    for (const NormalisedBox& f : faces) {
        if (!chosen || f.width > chosen->width)
            chosen = &f;
    }
    if (!chosen)
        return kCentre;
    const NormalisedBox& f = *chosen;
    const double w = f.width, h = f.height;
    LightRegion r;
    // The clamps matter for a box reaching past the picture. With minX 0.4 and width 0.2 the
    // columns run from 137 (137.6) to below 182 (182.4).
    r.x0 = std::max(0, whole((f.minX + 0.15 * w) * kWidth));
    r.x1 = std::min(kWidth, whole((f.maxX() - 0.15 * w) * kWidth));
    if (r.x1 - r.x0 < 10)
        return kCentre;
    // The vertical axis flips here, so the box's top edge gives the smaller row: minY 0.5 and
    // height 0.3 give rows 41 to below 84.
    r.y0 = std::max(0, whole((1 - f.maxY() + 0.10 * h) * kHeight));
    r.y1 = std::min(kHeight, whole((1 - f.minY - 0.10 * h) * kHeight));
    if (r.y1 - r.y0 < 10)
        return kCentre;
    r.face = true;
    return r;
}

std::optional<LightMetrics> measure(const std::uint8_t* rgba, qsizetype bytesPerRow, const LightRegion& region)
{
    if (!rgba)
        return std::nullopt;
    const int mid = region.mid();
    long clipped = 0;
    long count = 0, leftCount = 0, rightCount = 0;
    double sum = 0, leftSum = 0, rightSum = 0;
    for (int y = 0; y < kHeight; ++y) {
        const std::uint8_t* p = rgba + y * bytesPerRow;
        const bool rowInRegion = y >= region.y0 && y < region.y1;
        for (int x = 0; x < kWidth; ++x, p += 4) {
            const int r = p[0], g = p[1], b = p[2];
            // Counted before the region test, so clipping outside the subject is included.
            if (r >= 250 || g >= 250 || b >= 250)
                ++clipped;
            if (!rowInRegion || x < region.x0 || x >= region.x1)
                continue;
            const double luma = (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255.0;
            sum += luma;
            ++count;
            if (x < mid) {
                leftSum += luma;
                ++leftCount;
            } else {
                rightSum += luma;
                ++rightCount;
            }
        }
    }
    // A region one column wide has mid() equal to x0 and so an empty left half; leaving here
    // avoids dividing by zero.
    if (count == 0 || leftCount == 0 || rightCount == 0)
        return std::nullopt;
    return LightMetrics{sum / double(count), double(clipped) / double(kWidth * kHeight), leftSum / double(leftCount),
                        rightSum / double(rightCount), region.face};
}

} // namespace LightMeasurement
