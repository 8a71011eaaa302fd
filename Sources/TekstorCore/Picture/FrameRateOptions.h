#pragma once
// Which frame rates the user is offered for a camera, the snapping of a measured rate to the rate
// a camera really sends, the fallback rate and the help text of the frame-rate menu.
// Pure functions; nothing here logs.
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace FrameRateOptions {

// The only rates ever offered, in menu order.
inline constexpr std::array<int, 5> catalog{24, 25, 30, 50, 60};

// One frame-rate range of a capture format, frames per second.
struct Range {
    double min = 0;
    double max = 0;
};

// The known source rate (24, 25, 30, 48, 50, 60, 100, 120) within 8 % of `measured`, if any.
std::optional<double> snapToSource(double measured);
// Ascending, never empty: the catalog rates the format's ranges allow plus those that divide the
// measured source rate evenly; 25 when nothing fits.
QList<int> available(const QList<Range>& ranges, double measured);
// `wanted` itself when offered, else the nearest offer (the first of two equally near); 25 for none.
int closest(int wanted, const QList<int>& offered);
// Help text of the frame-rate menu.
QString explain(double measured, const QList<int>& offered);

} // namespace FrameRateOptions
