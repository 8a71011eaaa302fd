/*
 * Reduces a picture to a small bitmap, averages its luma per zone and paints the results as a
 * labelled grid. start() measures once and then lets the clock repeat it; every measurement
 * replaces zones_ and emits zonesChanged(), on which an owner can repaint. compute(), zoneColor()
 * and paint() are static and keep no state, so they also work without a running grid.
 */
#include "Prompter/ExposureGrid.h"

#include "Prompter/SoftShadow.h"
#include "Shell/Look.h"

#include <QPainter>

QColor ExposureGrid::lightBlue() { return QColor::fromRgbF(0.45f, 0.65f, 1.0f); }
QColor ExposureGrid::yellow() { return QColor(255, 214, 10); }
QColor ExposureGrid::green() { return QColor(48, 209, 88); }
QColor ExposureGrid::orange() { return QColor(255, 159, 10); }
QColor ExposureGrid::red() { return QColor(255, 69, 58); }

ExposureGrid::ExposureGrid(Clock& clock, QObject* parent)
    : QObject(parent)
    , clock_(clock)
{
}

// The clock's callback captures this, so the timer has to be cancelled before the object goes
// away.
ExposureGrid::~ExposureGrid() { stop(); }

void ExposureGrid::start()
{
    // A non-zero timer_ means running; a second start() neither measures again nor adds another
    // timer.
    if (timer_)
        return;
    measure();
    timer_ = clock_.every(kTick, this, [this] { measure(); });
}

void ExposureGrid::stop()
{
    if (timer_)
        clock_.cancel(timer_);
    timer_ = 0;
}

void ExposureGrid::measure()
{
    // The signal follows even when the result is empty or unchanged.
    zones_ = compute(image_);
    Q_EMIT zonesChanged();
}

ExposureGrid::Zones ExposureGrid::compute(const QImage& image)
{
    if (image.isNull())
        return {};
    // Red, green, blue, alpha in memory, premultiplied; the first row is the top of the picture.
    QImage bitmap(kBitmapWidth, kBitmapHeight, QImage::Format_RGBA8888_Premultiplied);
    if (bitmap.isNull())
        return {};
    // A new QImage has undefined pixels. Clearing them first means that see-through parts of the
    // picture count as dark.
    bitmap.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter p(&bitmap);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false); // low interpolation quality
        // Stretches without keeping the proportions, so the zones always cover the whole picture.
        p.drawImage(QRectF(0, 0, kBitmapWidth, kBitmapHeight), image);
    }
    if (bitmap.constBits() == nullptr)
        return {};

    // The luma weights in ten-thousandths, summed as whole numbers and divided once per zone: a
    // white zone then reads exactly 1 (a sum of fractional weights falls just short of it).
    constexpr qint64 kR = 2126, kG = 7152, kB = 722, kWeights = 10000;
    // 72 / 6 = 12, and it serves for the height as well because 48 / 4 is also 12. The bitmap and
    // grid constants must keep these two quotients equal and whole.
    constexpr int kZone = kBitmapWidth / kColumns;
    Zones zones;
    zones.reserve(kRows);
    for (int r = 0; r < kRows; ++r) {
        QList<double> row;
        row.reserve(kColumns);
        for (int c = 0; c < kColumns; ++c) {
            qint64 sum = 0;
            for (int y = r * kZone; y < (r + 1) * kZone; ++y) {
                const uchar* line = bitmap.constScanLine(y);
                for (int x = c * kZone; x < (c + 1) * kZone; ++x) {
                    const uchar* px = line + 4 * x;
                    sum += kR * px[0] + kG * px[1] + kB * px[2];
                }
            }
            // The divisor is 12 × 12 × 255 × 10000 = 367200000, the sum of an all-white zone. A
            // uniform grey of 128 sums to 184320000 and gives about 0.502, which paint() shows as
            // a green 50.
            row << double(sum) / double(qint64(kZone) * kZone * 255 * kWeights);
        }
        zones << row;
    }
    return zones;
}

QColor ExposureGrid::zoneColor(double v)
{
    // Each limit belongs to the next colour up: exactly 0.3 is yellow and exactly 0.75 is red.
    if (v < 0.3)
        return lightBlue();
    if (v < 0.4)
        return yellow();
    if (v < 0.6)
        return green();
    if (v < 0.75)
        return orange();
    return red();
}

void ExposureGrid::paint(QPainter& painter, const QRectF& area, const Zones& zones)
{
    const double cw = area.width() / kColumns;
    const double ch = area.height() / kRows;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(Look::houseFont(11, QFont::Bold));
    const QPen border(Look::withAlpha(Qt::white, 0.25), 0.5);
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            const QRectF cell(area.left() + cw * c, area.top() + ch * r, cw, ch);
            painter.setPen(border);
            painter.setBrush(Qt::NoBrush);
            // The inset is half the 0.5 pen width.
            painter.drawRect(cell.adjusted(0.25, 0.25, -0.25, -0.25)); // inside the cell's edge
            // -1 marks a zone without a value, so empty or short data still gives the full set of
            // borders, just without labels.
            const double v = r < zones.size() && c < zones.at(r).size() ? zones.at(r).at(c) : -1;
            if (v < 0)
                continue;
            // The whole percent, truncated toward zero, over a soft shadow so it reads on any picture.
            SoftShadow::drawText(painter, cell, Qt::AlignCenter, QString::number(int(v * 100)), zoneColor(v),
                                 Look::withAlpha(Qt::black, 0.8), 2);
        }
    }
    painter.restore();
}
