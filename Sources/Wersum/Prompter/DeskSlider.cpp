/*
 * Maps a range of real numbers onto whole ticks counted from 0; display moves the handle with
 * signals blocked, while moveTo lets valueChanged reach onMove.
 */
#include "Prompter/DeskSlider.h"

#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

DeskSlider::DeskSlider(double minimum, double maximum, double step, QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
    , min_(minimum)
    , max_(maximum)
    , unit_(step > 0 ? step : 1e-4)
{
    setFocusPolicy(Qt::NoFocus);
    const int ticks = std::max(1, int(std::lround((max_ - min_) / unit_)));
    setRange(0, ticks);
    setSingleStep(std::max(1, ticks / 100));
    setPageStep(std::max(1, ticks / 10));
    connect(this, &QSlider::valueChanged, this, [this] {
        if (onMove)
            onMove(current());
    });
}

// Clamped because rounding can overshoot: 0 to 1 in steps of 0.35 gives 3 ticks, and 1.05 becomes
// 1.
double DeskSlider::current() const { return std::clamp(min_ + value() * unit_, min_, max_); }

int DeskSlider::tick(double v) const
{
    // NaN and infinities go to the low end.
    if (!std::isfinite(v))
        return minimum();
    return std::clamp(int(std::lround((std::clamp(v, min_, max_) - min_) / unit_)), minimum(), maximum());
}

void DeskSlider::display(double v)
{
    const QSignalBlocker quiet(this);
    setValue(tick(v));
}

void DeskSlider::moveTo(double v) { setValue(tick(v)); }
