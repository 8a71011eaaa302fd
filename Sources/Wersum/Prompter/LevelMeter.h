#pragma once
// A row of small bars showing the microphone level: bar i lights from a level of (i + 0.5) / n and
// takes its colour from where it stands in the row (green, then yellow, then red at the top end).
// It shows the level it is given, without decay or peak hold. Main thread only.
#include <QColor>
#include <QList>
#include <QWidget>

class LevelMeter : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBarWidth = 4;
    static constexpr int kBarHeight = 12;
    static constexpr int kSpacing = 2;

    explicit LevelMeter(int segments = 14, QWidget* parent = nullptr);

    void setLevel(double level);
    double level() const { return level_; }
    void setSegments(int segments);
    int segments() const { return segments_; }

    enum class Bar { off, green, yellow, red };
    // The look of every bar for a level, left to right; a negative count gives no bars.
    static QList<Bar> bars(double level, int segments);
    static QColor colour(Bar bar);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double level_ = 0;
    int segments_;
};
