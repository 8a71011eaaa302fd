#pragma once
// The scrolling prompter text as a widget: paints through its own PrompterRenderer, repaints when
// the engine publishes a new position or countdown, when one of its settings changes and, while
// the tempo clock runs or a move eases, on every display frame. The wheel over it moves the
// reading position by tokens (and never reaches the widgets below); clicks pass to the parent.
//
// It paints no background: the prompter screen and the external screen put black behind it, the
// strip a rounded panel. Several canvases may follow one engine at once. Main thread only.
#include "Base/Clock.h"
#include "Prompter/PrompterRenderer.h"
#include "Prompter/ScrollCatcher.h"

#include <QPointer>
#include <QWidget>

class SpeechSync;

class PrompterCanvas : public QWidget {
    Q_OBJECT
public:
    // `clock` is the engine's clock; `engine` is held weakly.
    PrompterCanvas(SpeechSync* engine, Clock& clock, PrompterRenderer::Options options = {},
                   QWidget* parent = nullptr);
    ~PrompterCanvas() override;

    void setText(const QString& text);
    QString text() const { return renderer_.text(); }
    void setOptions(const PrompterRenderer::Options& options);
    void setMirrored(bool mirrored);
    PrompterRenderer& renderer() { return renderer_; }

    // Whether the per-frame timer runs (tempo clock running, or a move easing).
    bool framesRunning() const { return frameTimer_ != 0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void updateFrames();
    double frameInterval() const;

    QPointer<SpeechSync> engine_;
    Clock& clock_;
    PrompterRenderer renderer_;
    ScrollCatcher catcher_;
    Clock::TimerId frameTimer_ = 0;
};
