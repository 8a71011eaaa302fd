/*
 * Turns outside events into repaints and wheel movement into moves of the reading position.
 * Settings, engine signals and the setters only ask for an update; the drawing happens in
 * paintEvent, which then lets updateFrames decide whether a repeating timer is needed. A
 * frameTimer_ of 0 means that no timer runs.
 */
#include "Prompter/PrompterCanvas.h"

#include "Base/Settings.h"
#include "Base/SettingsKeys.h"
#include "Following/SpeechSync.h"

#include <QPainter>
#include <QScreen>
#include <QWheelEvent>

PrompterCanvas::PrompterCanvas(SpeechSync* engine, Clock& clock, PrompterRenderer::Options options, QWidget* parent)
    : QWidget(parent)
    , engine_(engine)
    , clock_(clock)
    , renderer_(engine, clock, options)
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);

    connect(&Settings::shared(), &Settings::changed, this, [this](const QString& key) {
        if (key == SettingsKeys::fontScale.key() || key == SettingsKeys::textWidthFrac.key()
            || key == SettingsKeys::trybPrzewijania.key()) {
            renderer_.reloadSettings();
            update();
        }
    });
    if (engine) {
        connect(engine, &SpeechSync::charIndexChanged, this, qOverload<>(&QWidget::update));
        connect(engine, &SpeechSync::countdownChanged, this, qOverload<>(&QWidget::update));
        // Called directly as well as through the paint, because a hidden widget gets no paint that
        // could stop the timer.
        connect(engine, &SpeechSync::tempoBiegnieChanged, this, [this] {
            update();
            updateFrames();
        });
    }
}

PrompterCanvas::~PrompterCanvas()
{
    // The clock is held by reference and used here, so it must outlive the canvas.
    if (frameTimer_)
        clock_.cancel(frameTimer_);
}

void PrompterCanvas::setText(const QString& text)
{
    if (text == renderer_.text())
        return;
    renderer_.setText(text);
    update();
}

void PrompterCanvas::setOptions(const PrompterRenderer::Options& options)
{
    renderer_.setOptions(options);
    update();
}

void PrompterCanvas::setMirrored(bool mirrored)
{
    // Works on a copy of the current options, so the reading line, column and font basis stay as
    // they were.
    PrompterRenderer::Options options = renderer_.options();
    options.mirrored = mirrored;
    setOptions(options);
}

double PrompterCanvas::frameInterval() const
{
    const QScreen* s = screen();
    // A missing screen or a rate of 1 or less counts as 60 Hz; 144 Hz gives about 0.0069 s. The
    // interval is read only when the timer starts.
    const double rate = s && s->refreshRate() > 1 ? s->refreshRate() : 60.0;
    return 1.0 / rate;
}

void PrompterCanvas::updateFrames()
{
    // easing() tells the state of the last paint, so the paint that ends a move also stops the
    // timer here.
    const bool wanted = (engine_ && engine_->tempoBiegnie()) || renderer_.easing();
    if (wanted && !frameTimer_) {
        frameTimer_ = clock_.every(frameInterval(), this, [this] {
            if (isVisible()) {
                update();
            } else { // nothing to show; the next paint or tempo change starts it again
                clock_.cancel(frameTimer_);
                frameTimer_ = 0;
            }
        });
    } else if (!wanted && frameTimer_) {
        clock_.cancel(frameTimer_);
        frameTimer_ = 0;
    }
}

void PrompterCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    renderer_.paint(painter, QSizeF(size()));
    // A move that began easing in this paint needs the frames that follow.
    updateFrames();
}

void PrompterCanvas::wheelEvent(QWheelEvent* event)
{
    // Touchpads give pixels; a wheel gives notches of 120, each worth 12 points (one token).
    const double dy = !event->pixelDelta().isNull()
                          ? double(event->pixelDelta().y())
                          : event->angleDelta().y() / 120.0 * ScrollCatcher::pointsPerNotch;
    const int tokens = catcher_.scrolled(dy);
    if (tokens != 0 && engine_) {
        engine_->matcher().nudge(tokens);
        engine_->poRecznymRuchu();
    }
    event->accept(); // never scrolls anything below
}
