#pragma once
// What the strip under the camera shows: a rounded panel (radius 14) of black at 90 %, the
// prompter canvas over it (reading line at 0.3 of the height) clipped to the same rounded shape,
// and a faint white border over both. A press on it drags the window: through the window
// system where it can move windows, else by following the pointer. Main thread only.
#include <QPointer>
#include <QWidget>

#include <optional>

class Clock;
class PrompterCanvas;
class SpeechSync;

class StripView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kRadius = 14;

    // `clock` is the engine's clock.
    explicit StripView(Clock& clock, QWidget* parent = nullptr);

    // Shows this engine's position over `text`; another engine gets a canvas of its own.
    void present(SpeechSync* engine, const QString& text);
    PrompterCanvas* canvas() const { return canvas_; }

Q_SIGNALS:
    // The window moved (by a drag, or by the window system) while on screen.
    void moved();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void layOut();

    Clock& clock_;
    PrompterCanvas* canvas_ = nullptr;
    QWidget* border_ = nullptr;
    QPointer<SpeechSync> engine_;
    // A drag followed by hand: where the pointer and the window were at the press.
    std::optional<QPoint> dragFrom_;
    QPoint windowFrom_;
};
