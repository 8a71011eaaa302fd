/*
 * Keeps one full-screen window in step with the displays, the chosen target and the pending text.
 * Display signals queue a single screensChanged(), which publishes the detection, drops a window
 * that has no display left and ends in materialize(); a new choice takes the same path directly.
 * materialize() does nothing until setPending() has been called, and requestHide() clears the
 * pending text so that later display changes cannot bring the window back.
 */
#include "Outputs/ExternalPrompter.h"

#include "Base/SettingsKeys.h"
#include "Base/SyncLog.h"
#include "Following/SpeechSync.h"
#include "Outputs/ExternalPrompterView.h"
#include "Outputs/ScreenRules.h"

#include <QGuiApplication>
#include <QScreen>

namespace {
QStringList connectedNames()
{
    QStringList names;
    for (const QScreen* s : QGuiApplication::screens())
        names << ScreenRules::displayName(s);
    return names;
}

// Covers `screen` with the window. A window full screen elsewhere leaves full screen first, so
// that a window manager lets it go; the state is set without showFullScreen()'s activation, as
// the prompter window never takes focus from the main window.
void coverScreen(QWidget* window, QScreen* screen)
{
    const QRect frame = screen->geometry();
    // A window that already covers this display skips the move, so a repeated materialize() with
    // new text does not leave and re-enter full screen.
    if (window->screen() != screen || window->geometry() != frame) {
        if (window->isFullScreen())
            window->setWindowState(window->windowState() & ~Qt::WindowFullScreen);
        window->setScreen(screen);
        window->setGeometry(frame);
    }
    window->setWindowState((window->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized))
                           | Qt::WindowFullScreen);
    window->show();
}
} // namespace

ExternalPrompter::ExternalPrompter(Clock& clock, QObject* parent)
    : ExternalOutput(parent)
    , clock_(clock)
{
    // Assigned straight to the members, because the setters would write the values back to the
    // settings and call materialize().
    selectedScreen_ = SettingsKeys::extScreenName.read();
    mirrored_ = SettingsKeys::extMirror.read();

    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watch(screen);
        scheduleRecheck();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &ExternalPrompter::onScreenRemoved);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &ExternalPrompter::scheduleRecheck);
    // screenAdded is not emitted for displays that are already connected, so they are watched
    // here.
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);

    refreshDetection();
}

ExternalPrompter::~ExternalPrompter() = default;

QWidget* ExternalPrompter::window() const { return window_.get(); }

void ExternalPrompter::watch(QScreen* screen)
{
    connect(screen, &QScreen::geometryChanged, this, &ExternalPrompter::scheduleRecheck);
}

QScreen* ExternalPrompter::chosenScreen() const
{
    const QList<QScreen*> list = QGuiApplication::screens();
    // The index counts in connectedNames(), which walks the same screens in the same order as
    // `list`. Sorting or filtering the names there would make it point at the wrong display.
    const std::optional<qsizetype> i = ScreenRules::chooseScreen(connectedNames(), selectedScreen_);
    return i ? list.at(*i) : nullptr;
}

std::optional<QString> ExternalPrompter::findScreen() const
{
    if (QScreen* screen = chosenScreen())
        return ScreenRules::displayName(screen);
    return std::nullopt;
}

void ExternalPrompter::refreshDetection()
{
    // Each value is stored before its signal, so a slot reads the new one. The list goes first: a
    // slot of screenListChanged that asks for screenName() still gets the previous name.
    const QStringList names = connectedNames();
    if (names != screens_) {
        screens_ = names;
        Q_EMIT screenListChanged();
    }
    const std::optional<QString> name = findScreen();
    if (name != screenName_) {
        screenName_ = name;
        Q_EMIT screenNameChanged();
    }
}

void ExternalPrompter::setPending(SpeechSync* engine, const QString& text) { pending_ = Pending{engine, text}; }

void ExternalPrompter::materialize()
{
    if (!pending_)
        return;
    QScreen* screen = chosenScreen();
    if (!screen) {
        SyncLog::log(QStringLiteral("EXT screen not found"));
        return;
    }
    if (window_) {
        // The content is set before coverScreen() shows the window, so it does not appear with old
        // text. coverScreen() also brings back a window that onScreenRemoved() has hidden.
        window_->present(pending_->engine, pending_->text, mirrored_);
        coverScreen(window_.get(), screen);
        setShown(true);
        return;
    }

    window_ = std::make_unique<ExternalPrompterView>(clock_);
    window_->setObjectName(kIdentifier);
    window_->setWindowTitle(QStringLiteral("Tekstor"));
    // Set while the window is still new and hidden, because setWindowFlags() hides a visible
    // widget.
    window_->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                            | Qt::WindowDoesNotAcceptFocus);
    window_->setAttribute(Qt::WA_ShowWithoutActivating);
    // Without this an open prompter window would keep the application running after the main
    // window is closed.
    window_->setAttribute(Qt::WA_QuitOnClose, false);
    window_->present(pending_->engine, pending_->text, mirrored_);
    coverScreen(window_.get(), screen);
    setShown(true);

    const QRect frame = screen->geometry();
    SyncLog::log(QStringLiteral("EXT shown on '%1' %2x%3")
                     .arg(SyncLog::sanitized(ScreenRules::displayName(screen)))
                     .arg(frame.width())
                     .arg(frame.height()));
}

void ExternalPrompter::requestHide()
{
    pending_.reset();
    dropWindow();
    // Listeners get isShownChanged even when no window was up.
    setShown(false, /*always=*/true);
}

void ExternalPrompter::setSelectedScreen(const QString& target)
{
    if (target != selectedScreen_) {
        selectedScreen_ = target;
        Q_EMIT selectedScreenChanged();
    }
    SettingsKeys::extScreenName.write(target);
    // Called directly and not queued, so the window has moved or closed by the time the setter
    // returns.
    screensChanged();
}

void ExternalPrompter::setMirrored(bool on)
{
    if (on != mirrored_) {
        mirrored_ = on;
        Q_EMIT mirroredChanged();
    }
    SettingsKeys::extMirror.write(on);
    // With text pending, present() passes the new value to the canvas; with none this returns at
    // once and mirrored_ waits for the next window.
    materialize();
}

void ExternalPrompter::screensChanged()
{
    refreshDetection();
    // This has to come before materialize(), which returns early when no screen fits and would
    // leave the window and isShown_ as they were. pending_ is kept for the display's return.
    if (window_ && !chosenScreen()) {
        dropWindow();
        setShown(false);
        SyncLog::log(QStringLiteral("EXT screen unplugged"));
    }
    materialize();
}

void ExternalPrompter::scheduleRecheck()
{
    if (recheckQueued_)
        return;
    recheckQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the work, so a display signal that arrives during screensChanged()
            // queues another run. If screenAdded and primaryScreenChanged come in the same turn,
            // the second finds the flag set and one run serves both.
            recheckQueued_ = false;
            screensChanged();
        },
        Qt::QueuedConnection);
}

void ExternalPrompter::onScreenRemoved(QScreen* screen)
{
    // Right after this signal the window system moves the windows of the removed display onto
    // the primary one: a black full-screen window there would cover the main window. The
    // re-check then closes it, or shows it on another display that fits the choice.
    if (window_ && window_->screen() == screen)
        window_->hide();
    scheduleRecheck();
}

void ExternalPrompter::dropWindow()
{
    if (!window_)
        return;
    window_->hide();
    window_.reset();
}

void ExternalPrompter::setShown(bool on, bool always)
{
    if (on == isShown_ && !always)
        return;
    isShown_ = on;
    Q_EMIT isShownChanged();
}
