/*
 * Converts a recording frame to and from its stored name, gives its label and works out the
 * picture size. Parsing compares against the names that `rawValue` returns, so those strings are
 * defined in one place only.
 */
#include "Picture/AspectRatio.h"

#include <cmath>

namespace {
// Rounds down to an even number, 607 to 606; zero and negative sizes become 2.
int evenAtLeastTwo(int v)
{
    if (v < 2)
        return 2;
    return v - (v % 2);
}
} // namespace

std::optional<AspectRatio> AspectRatio::fromRawValue(const QString& raw)
{
    for (AspectRatio a : allCases()) {
        if (a.rawValue() == raw)
            return a;
    }
    return std::nullopt;
}

const std::array<AspectRatio, 3>& AspectRatio::allCases()
{
    static const std::array<AspectRatio, 3> all{AspectRatio::wide, AspectRatio::square, AspectRatio::vertical};
    return all;
}

QString AspectRatio::rawValue() const
{
    switch (kind_) {
    case wide:
        return QStringLiteral("wide");
    case square:
        return QStringLiteral("square");
    case vertical:
        return QStringLiteral("vertical");
    }
    return QStringLiteral("wide");
}

QString AspectRatio::label() const
{
    switch (kind_) {
    case wide:
        return QStringLiteral("16:9 (poziomo)");
    case square:
        return QStringLiteral("1:1 (kwadrat)");
    case vertical:
        return QStringLiteral("9:16 (pionowo)");
    }
    return QStringLiteral("16:9 (poziomo)");
}

std::pair<int, int> AspectRatio::outputDims(int nativeW, int nativeH, AspectRatio aspect)
{
    const int height = evenAtLeastTwo(nativeH);
    // The wide frame keeps the camera's width, whatever its proportion. For the others the width
    // follows from the height already made even: a 1920x1080 camera in vertical gives 607.5, cut
    // to 607 and then 606. A square from 640x1080 is held at 640.
    int width = nativeW;
    if (aspect.kind_ != wide) {
        const double perHeight = aspect.kind_ == square ? 1.0 : 0.5625;
        double w = double(height) * perHeight;
        if (!(w < nativeW))
            w = nativeW;
        width = int(std::trunc(w));
    }
    return {evenAtLeastTwo(width), height};
}
