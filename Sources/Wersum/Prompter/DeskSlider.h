#pragma once
// A horizontal slider over a range of real numbers, for the desk's rows and panels. It shows a
// value without reporting it (a stored value outside the range is shown at the nearest end and
// stays stored as it is) and reports only the user's moves, through onMove, already mapped back
// into the range. Takes no keyboard focus, so the screen's keys keep working. Main thread only.
#include <QSlider>

#include <functional>

class DeskSlider : public QSlider {
public:
    // `step` 0 means continuous (moves in ten-thousandths of a unit).
    DeskSlider(double minimum, double maximum, double step, QWidget* parent = nullptr);

    double minimumValue() const { return min_; }
    double maximumValue() const { return max_; }
    // The value the slider stands at now.
    double current() const;
    // Shows `v` (kept within the range) without calling onMove.
    void display(double v);
    // Moves to `v` as the user would: onMove is called when the position changes.
    void moveTo(double v);

    std::function<void(double)> onMove;

private:
    int tick(double v) const;

    double min_;
    double max_;
    double unit_;
};
