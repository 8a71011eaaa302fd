#pragma once
// What the external prompter window shows: black from edge to edge and the prompter canvas over
// it, reading line at half height, mirrored when the glass needs it. The canvas reads its own
// text settings. Main thread only.
#include <QPointer>
#include <QWidget>

class Clock;
class PrompterCanvas;
class SpeechSync;

class ExternalPrompterView : public QWidget {
    Q_OBJECT
public:
    // `clock` is the engine's clock.
    explicit ExternalPrompterView(Clock& clock, QWidget* parent = nullptr);

    // Shows this engine's position over `text`; another engine gets a canvas of its own.
    void present(SpeechSync* engine, const QString& text, bool mirrored);
    PrompterCanvas* canvas() const { return canvas_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Clock& clock_;
    PrompterCanvas* canvas_ = nullptr;
    QPointer<SpeechSync> engine_;
};
