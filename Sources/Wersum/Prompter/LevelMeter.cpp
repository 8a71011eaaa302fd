/*
 * Shows a level as a centred row of coloured bars. The setters store a value and ask for a repaint
 * only if it changed; paintEvent() then gets each bar's state from bars() and its colour from
 * colour(), both static and free of widget state.
 */
#include "Prompter/LevelMeter.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

LevelMeter::LevelMeter(int segments, QWidget* parent)
    : QWidget(parent)
    , segments_(std::max(segments, 0))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LevelMeter::setLevel(double level)
{
    if (level == level_)
        return;
    level_ = level;
    update();
}

void LevelMeter::setSegments(int segments)
{
    segments = std::max(segments, 0);
    if (segments == segments_)
        return;
    segments_ = segments;
    // The size policy is fixed and the hint depends on the count, so the layout has to be told.
    updateGeometry();
    update();
}

QList<LevelMeter::Bar> LevelMeter::bars(double level, int segments)
{
    QList<Bar> out;
    for (int i = 0; i < segments; ++i) {
        // Written as a negated comparison so that a NaN level leaves all bars off. With 14 bars, a
        // level of 0.5 lights the first seven, and the last one needs about 0.964.
        if (!(level >= (i + 0.5) / segments)) {
            out.append(Bar::off);
            continue;
        }
        // A single bar has no position in the row and stays green.
        const double p = segments > 1 ? double(i) / (segments - 1) : 0.0;
        // With 14 bars p is i / 13: bars 0 to 7 are green, 8 to 11 yellow (11 / 13 = 0.846), 12
        // and 13 red.
        out.append(p > 0.85 ? Bar::red : p > 0.6 ? Bar::yellow : Bar::green);
    }
    return out;
}

QColor LevelMeter::colour(Bar bar)
{
    switch (bar) {
    case Bar::green:
        return QColor(52, 199, 89);
    case Bar::yellow:
        return QColor(255, 204, 0);
    case Bar::red:
        return QColor(255, 59, 48);
    case Bar::off:
        break;
    }
    QColor grey(142, 142, 147);
    grey.setAlphaF(0.22f);
    return grey;
}

QSize LevelMeter::sizeHint() const
{
    const int n = segments_;
    // 14 bars give 14 × 4 + 13 × 2 = 82. The zero case avoids a width of -2.
    return QSize(n > 0 ? n * kBarWidth + (n - 1) * kSpacing : 0, kBarHeight);
}

void LevelMeter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QList<Bar> row = bars(level_, segments_);
    const QSize hint = sizeHint();
    // The row is centred in whatever frame the host gives it.
    const double x0 = (width() - hint.width()) / 2.0;
    const double y0 = (height() - kBarHeight) / 2.0;
    for (int i = 0; i < row.size(); ++i) {
        QPainterPath bar;
        bar.addRoundedRect(QRectF(x0 + i * (kBarWidth + kSpacing), y0, kBarWidth, kBarHeight), 1, 1);
        painter.fillPath(bar, colour(row[i]));
    }
}
