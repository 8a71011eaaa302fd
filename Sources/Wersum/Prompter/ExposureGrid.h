#pragma once
// How bright each part of the camera picture is: the preview divided into 6 columns by 4 rows of
// zones, each labelled with its mean brightness in percent, coloured by how well it is exposed.
// The preview pane keeps one while "expoGrid" is on and it has a picture; the grid measures the
// picture it was last given when it starts and then every 0.5 s on the injected clock, and paints
// over whatever area the pane gives it. Main thread only.
#include "Base/Clock.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QRectF>

class QPainter;

class ExposureGrid : public QObject {
    Q_OBJECT
public:
    // Brightness per zone, [row][column], each 0 … 1; row 0 is the top band, column 0 the left edge.
    using Zones = QList<QList<double>>;

    static constexpr int kRows = 4;
    static constexpr int kColumns = 6;
    // The picture is reduced to this before it is measured: 12 × 12 pixels per zone.
    static constexpr int kBitmapWidth = 72;
    static constexpr int kBitmapHeight = 48;
    static constexpr double kTick = 0.5;

    // The label colours, by brightness.
    static QColor lightBlue(); // below 0.3
    static QColor yellow();    // below 0.4
    static QColor green();     // below 0.6
    static QColor orange();    // below 0.75
    static QColor red();       // 0.75 and above

    explicit ExposureGrid(Clock& clock, QObject* parent = nullptr);
    ~ExposureGrid() override;

    // The picture the next measurement reads (the pane hands over every new preview frame).
    void setImage(const QImage& image) { image_ = image; }
    const QImage& image() const { return image_; }
    // Measures at once, then on every tick; stop() ends the ticks. Both are harmless repeated.
    void start();
    void stop();
    bool running() const { return timer_ != 0; }
    // Empty until the first measurement, and after one that failed.
    const Zones& zones() const { return zones_; }

    // The brightness of each zone: the picture stretched to 72 × 48, the BT.709 luma of every
    // pixel's stored 8-bit values, averaged over each 12 × 12 block. Empty for a null picture.
    static Zones compute(const QImage& image);
    static QColor zoneColor(double brightness);
    // Cell borders over `area`, and in each measured cell its whole percent in its colour.
    static void paint(QPainter& painter, const QRectF& area, const Zones& zones);

Q_SIGNALS:
    void zonesChanged();

private:
    void measure();

    Clock& clock_;
    QImage image_;
    Zones zones_;
    Clock::TimerId timer_ = 0;
};
