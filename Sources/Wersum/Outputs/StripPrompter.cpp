/*
 * Owns the strip window and ties its visibility and place to the settings. The first show() that
 * finds a display builds the window at the stored or computed frame; later calls reuse it and move
 * it just when it was hidden or its display is gone. Moves on screen reach remember(), which
 * delays saveFrame() until the window rests. known_ separates the user's moves from placements
 * made here, so it has to be set before a placement can be reported as a move.
 */
#include "Outputs/StripPrompter.h"

#include "Base/SettingsKeys.h"
#include "Base/SyncLog.h"
#include "Outputs/ScreenRules.h"
#include "Outputs/StripView.h"

#include <QGuiApplication>
#include <QScreen>

StripPrompter::StripPrompter(Clock& clock, QObject* parent)
    : StripOutput(parent)
    , clock_(clock)
{
}

StripPrompter::~StripPrompter()
{
    // A pending timer means the last move is not stored yet; the window still exists here, since
    // members are destroyed after this body.
    if (saveTimer_) {
        clock_.cancel(saveTimer_);
        saveFrame();
    }
}

QWidget* StripPrompter::window() const { return window_.get(); }

void StripPrompter::show(SpeechSync* engine, const QString& text)
{
    const QList<QScreen*> list = QGuiApplication::screens();
    const QList<ScreenRules::ScreenFacts> screens = ScreenRules::facts();
    // The index is -1 when there is no primary display, and is passed on as none below.
    const qsizetype primary = list.indexOf(QGuiApplication::primaryScreen());
    const std::optional<qsizetype> chosen
        = ScreenRules::stripScreen(screens, primary >= 0 ? std::optional<qsizetype>(primary) : std::nullopt);

    if (window_) {
        window_->present(engine, text);
        // Back where it was; some window managers would place a window anew when it maps. A strip
        // left on a display since unplugged goes back under the camera instead of staying unseen.
        const QRect where = window_->isVisible() ? window_->geometry() : hiddenAt_;
        if (chosen && !ScreenRules::centreOnAScreen(where, screens)) {
            // Set before setGeometry(), which on a visible window reports a move at once;
            // remember() then finds the same frame and does not schedule a save of this fallback
            // place.
            known_ = ScreenRules::stripFrame(screens.at(*chosen).geometry);
            window_->setScreen(list.at(*chosen));
            window_->setGeometry(known_);
        } else if (!window_->isVisible()) {
            window_->setGeometry(where);
        }
        window_->show();
        window_->raise();
        setShown(true);
        return;
    }
    if (!chosen)
        return;

    QRect frame = ScreenRules::stripFrame(screens.at(*chosen).geometry);
    QScreen* screen = list.at(*chosen);
    if (const std::optional<QJsonValue> stored = SettingsKeys::stripFrame.read()) {
        const std::optional<QRect> saved = ScreenRules::frameFromJson(*stored);
        if (saved && ScreenRules::centreOnAScreen(*saved, screens)) {
            frame = *saved;
            if (QScreen* under = QGuiApplication::screenAt(frame.center()))
                screen = under;
        }
    }

    window_ = std::make_unique<StripView>(clock_);
    window_->setObjectName(kIdentifier);
    window_->setWindowTitle(QStringLiteral("Tekstor"));
    window_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                            | Qt::WindowDoesNotAcceptFocus);
    window_->setAttribute(Qt::WA_TranslucentBackground);
    window_->setAttribute(Qt::WA_ShowWithoutActivating);
    window_->setAttribute(Qt::WA_QuitOnClose, false);
    window_->present(engine, text);
    window_->setScreen(screen);
    window_->setGeometry(frame);
    known_ = frame;
    // Connected after the frame is set and known_ recorded, so the first placement is not taken
    // for a drag.
    connect(window_.get(), &StripView::moved, this, &StripPrompter::remember);
    window_->show();
    window_->raise();
    setShown(true);
    SyncLog::log(QStringLiteral("STRIP pasek pod kamerą pokazany"));
}

void StripPrompter::hide()
{
    if (!isShown_)
        return;
    // Taken before hiding, as show() restores this place; isShown_ is true just after a window was
    // made, so the pointer needs no check.
    hiddenAt_ = window_->geometry();
    window_->hide();
    setShown(false);
}

void StripPrompter::remember()
{
    if (!window_ || window_->geometry() == known_)
        return;
    // Each new move restarts the wait: moves at 0 and 0.3 s give one save at 0.8 s.
    if (saveTimer_)
        clock_.cancel(saveTimer_);
    saveTimer_ = clock_.after(kSaveDelay, this, [this] {
        // Cleared first, so that neither remember() nor the destructor cancels a timer that has
        // already fired.
        saveTimer_ = 0;
        saveFrame();
    });
}

void StripPrompter::saveFrame()
{
    if (!window_)
        return;
    known_ = window_->geometry();
    SettingsKeys::stripFrame.write(ScreenRules::frameToJson(known_));
}

void StripPrompter::setShown(bool on)
{
    if (on == isShown_)
        return;
    isShown_ = on;
    Q_EMIT isShownChanged();
}
