#pragma once
// The light calibration's measurement of one picture, on a 320 × 180 RGBA copy of it: the mean
// luma of the subject (the face, or a fixed centre region without a usable face), the share of
// blown-out pixels of the whole frame, and the mean luma of the subject's left and right halves.
// Luma uses the Rec. 709 weights on the stored 8-bit values. Every conversion to a pixel column
// or row truncates toward zero.
//
// No state; any thread.
#include <QtGlobal>

#include <cstdint>
#include <optional>
#include <vector>

struct LightMetrics {
    double luma = 0;  // mean luma of the region, 0 … 1
    double clip = 0;  // share of all pixels with a channel at 250 or more
    double left = 0;  // mean luma of the region's left half (smaller columns)
    double right = 0; // mean luma of the region's right half
    bool face = false;
};

// A face box as shares of the picture, origin at the bottom left.
struct NormalisedBox {
    double minX = 0;
    double minY = 0;
    double width = 0;
    double height = 0;
    double maxX() const { return minX + width; }
    double maxY() const { return minY + height; }
};

// Columns x0 ≤ x < x1 and rows y0 ≤ y < y1 of the copy (rows counted from the top).
struct LightRegion {
    int x0 = 0;
    int x1 = 0;
    int y0 = 0;
    int y1 = 0;
    bool face = false;
    // The first column of the right half.
    int mid() const { return (x0 + x1) / 2; }
    bool operator==(const LightRegion&) const = default;
};

namespace LightMeasurement {

inline constexpr int kWidth = 320;
inline constexpr int kHeight = 180;

// The widest face (the first of equally wide ones), 15 % of its width cut off on each side and
// 10 % of its height at top and bottom; the centre region (columns 64 … 255, rows 18 … 161) when
// there is no face or the chosen one leaves fewer than 10 columns or rows.
LightRegion region(const std::vector<NormalisedBox>& faces);

// One pass over a kWidth × kHeight picture stored R, G, B, A per pixel, top row first (alpha is
// ignored). None when the region or one of its halves holds no pixel.
std::optional<LightMetrics> measure(const std::uint8_t* rgba, qsizetype bytesPerRow, const LightRegion& region);

} // namespace LightMeasurement
