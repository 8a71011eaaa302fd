#include "Picture/FrameRateOptions.h"

#include <QStringList>

#include <cmath>
#include <set>

namespace FrameRateOptions {

namespace {
// 48, 100 and 120 are never offered; they only help to recognise what a camera delivers.
constexpr std::array<double, 8> kSourceRates{24, 25, 30, 48, 50, 60, 100, 120};
} // namespace

std::optional<double> snapToSource(double measured)
{
    // The negated test also turns away NaN.
    if (!(measured > 1))
        return std::nullopt;
    double best = kSourceRates.front();
    for (double rate : kSourceRates) {
        // Strictly nearer only, so a tie keeps the smaller rate.
        if (std::fabs(rate - measured) < std::fabs(best - measured))
            best = rate;
    }
    if (std::fabs(best - measured) / best <= 0.08)
        return best;
    return std::nullopt;
}

QList<int> available(const QList<Range>& ranges, double measured)
{
    std::set<int> offered;
    for (const Range& r : ranges) {
        // A fixed-rate range says nothing about what else the format could do.
        if (!(r.max - r.min > 0.5))
            continue;
        for (int c : catalog) {
            if (r.min - 0.01 <= c && c <= r.max + 0.01)
                offered.insert(c);
        }
    }
    if (const std::optional<double> source = snapToSource(measured)) {
        const double s = *source;
        for (int c : catalog) {
            if (!(s + 0.01 >= c))
                continue;
            const double q = s / c;
            const double k = std::round(q); // halves away from zero
            if (k >= 1 && std::fabs(q - k) / k < 0.005)
                offered.insert(c);
        }
    }
    if (offered.empty())
        offered.insert(25);
    return QList<int>(offered.begin(), offered.end());
}

int closest(int wanted, const QList<int>& offered)
{
    if (offered.isEmpty())
        return 25;
    if (offered.contains(wanted))
        return wanted;
    int best = offered.front();
    for (int rate : offered) {
        if (std::abs(qint64(rate) - wanted) < std::abs(qint64(best) - wanted))
            best = rate;
    }
    return best;
}

QString explain(double measured, const QList<int>& offered)
{
    if (!(measured > 1))
        return QStringLiteral("Mierzę klatkaż kamery…");
    QStringList rates;
    for (int rate : offered)
        rates << QString::number(rate);
    return QStringLiteral("Kamera przysyła ") + QString::number(std::llround(measured))
        + QStringLiteral(" kl/s, do wyboru: ") + rates.join(QStringLiteral(", ")) + QStringLiteral(".");
}

} // namespace FrameRateOptions
