/*
 * Runs the prompter screen: it lays out the text and camera previews, reports the state of the
 * services and drives start and stop. Signals from the services and settings mostly end in
 * refresh(), which recomputes everything shown from their current values. appear() and disappear()
 * bracket the time in which the screen may steer the engine, the camera and the windows, with up_
 * as the gate. A start goes through a countdown on the clock, which finally starts the engine;
 * sequence_ marks waits from a cancelled countdown as stale.
 */
#include "Prompter/TeleprompterView.h"

#include "Base/Settings.h"
#include "Base/SettingsKeys.h"
#include "Base/SyncLog.h"
#include "Following/SpeechSync.h"
#include "Lights/LightCalibration.h"
#include "Microphone/AudioDevices.h"
#include "Outputs/ExternalOutput.h"
#include "Outputs/PhoneOutput.h"
#include "Outputs/StripOutput.h"
#include "Prompter/PreviewPane.h"
#include "Prompter/PrompterCanvas.h"
#include "Prompter/WarningStrip.h"
#include "Recorder/TakeRecorder.h"
#include "Shell/Look.h"
#include "Shell/MainWindow.h"
#include "Shell/UkrycieOkien.h"

#include <QApplication>
#include <QFrame>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {
// The reading area lays out its parts itself: their sizes follow its width.
class ReadingArea : public QWidget {
public:
    // The callback positions widgets created after this area, so it must not run before
    // buildReadingArea() has made them all.
    ReadingArea(std::function<void()> onResize, QWidget* parent)
        : QWidget(parent)
        , onResize_(std::move(onResize))
    {
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, Qt::black);
        setPalette(pal);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        onResize_();
    }

private:
    std::function<void()> onResize_;
};
} // namespace

TeleprompterView::Factory TeleprompterView::factory(PrompterServices services)
{
    // The services are copied into the closure, so each call can build a screen after factory()
    // has returned. The screen comes without a parent.
    return [services](const QString& text, std::function<void()> onEdit, std::function<void()> onNextScript) {
        return new TeleprompterView(services, text, std::move(onEdit), std::move(onNextScript));
    };
}

TeleprompterView::TeleprompterView(PrompterServices services, const QString& text, std::function<void()> onEdit,
                                   std::function<void()> onNextScript, QWidget* parent)
    : PrompterScreen(parent)
    , services_(services)
    , clock_(*services.clock)
    , engine_(services.engine)
    , recorder_(services.recorder)
    , text_(text)
    , onEdit_(std::move(onEdit))
    , onNextScript_(std::move(onNextScript))
{
    Q_ASSERT(services.clock);
    setObjectName(QStringLiteral("teleprompterView"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Look::leather());
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // The desk is built before anything can call refresh(), which writes to its status and warning
    // strips.
    buildDesk();
    stack->addWidget(desk_);
    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPal = divider->palette();
    dividerPal.setColor(QPalette::Window, Look::withAlpha(Qt::white, 0.15));
    divider->setPalette(dividerPal);
    stack->addWidget(divider);
    buildReadingArea(stack);
    buildShortcuts();

    // Connected for the screen's whole life; onSettingChanged() itself sorts out what applies only
    // while the screen is up.
    connect(&Settings::shared(), &Settings::changed, this, &TeleprompterView::onSettingChanged);
    if (SpeechSync* e = engine_) {
        // Any of these signals leads to the same full recomputation, so neither their order nor a
        // repeated one matters.
        for (auto signal :
             {&SpeechSync::isRunningChanged, &SpeechSync::countdownChanged, &SpeechSync::statusChanged,
              &SpeechSync::lastHeardChanged, &SpeechSync::selectedDeviceUIDChanged, &SpeechSync::devicesChanged})
            connect(e, signal, this, &TeleprompterView::refresh);
    }
    if (TakeRecorder* r = recorder_) {
        for (auto signal : {&TakeRecorder::isRecordingChanged, &TakeRecorder::isStartingChanged,
                            &TakeRecorder::recordingSecondsChanged, &TakeRecorder::statusChanged,
                            &TakeRecorder::warningChanged, &TakeRecorder::previewOnChanged})
            connect(r, signal, this, &TeleprompterView::refresh);
        // A new frame redraws the pictures only.
        connect(r, &TakeRecorder::previewImageChanged, this, &TeleprompterView::refreshPreviews);
        // A second connection to the same signal: refresh() updates the picture's place, this one
        // switches the camera session, and only while the screen is up. appear() covers a preview
        // that was already on.
        connect(r, &TakeRecorder::previewOnChanged, this, [this] {
            if (!up_ || !recorder_)
                return;
            if (recorder_->previewOn())
                recorder_->startPreview();
            else
                recorder_->stopSessionIfIdle();
        });
    }
    if (ExternalOutput* x = services_.external) {
        for (auto signal : {&ExternalOutput::screenNameChanged, &ExternalOutput::selectedScreenChanged,
                            &ExternalOutput::isShownChanged})
            connect(x, signal, this, &TeleprompterView::refresh);
    }
    if (StripOutput* s = services_.strip)
        connect(s, &StripOutput::isShownChanged, this, &TeleprompterView::refresh);
    if (PhoneOutput* w = services_.web)
        connect(w, &PhoneOutput::appClientsChanged, this, &TeleprompterView::refresh);
    if (LightCalibration* c = services_.calibration)
        connect(c, &LightCalibration::statusChanged, this, &TeleprompterView::refresh);

    // Needs every widget built above, and gives them their first content.
    refresh();
}

// The child widgets still exist while this body runs, which the refresh() reached through
// cancelSequence() relies on.
TeleprompterView::~TeleprompterView()
{
    // Taken down without the root view saying so (the window closing): nothing of the screen may
    // outlive it, least of all the engine's command callback.
    if (up_)
        disappear();
    // startTapped() does not look at up_, so a countdown may be running although disappear() had
    // nothing to do.
    if (countdownTimer_)
        clock_.cancel(countdownTimer_);
}

// --- Reading area ------------------------------------------------------------------------------

void TeleprompterView::buildReadingArea(QVBoxLayout* column)
{
    readingArea_ = new ReadingArea([this] { layoutReadingArea(); }, this);
    column->addWidget(readingArea_, 1);

    insetPreview_ = new PreviewPane(recorder_, engine_, clock_, PreviewPane::Look::Inset, readingArea_);
    insetPreview_->setObjectName(QStringLiteral("insetPreview"));
    textColumn_ = new QWidget(readingArea_);
    textColumn_->setObjectName(QStringLiteral("textColumn"));
    textColumn_->setAutoFillBackground(true);
    QPalette pal = textColumn_->palette();
    pal.setColor(QPalette::Window, Qt::black);
    textColumn_->setPalette(pal);
    auto* columnLayout = new QVBoxLayout(textColumn_);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    // 900 stands in for the area's width until layoutReadingArea() passes the real one.
    canvas_ = new PrompterCanvas(engine_, clock_, PrompterOptions::local(SettingsKeys::mirrorMode.read(), 900),
                                 textColumn_);
    canvas_->setText(text_);
    columnLayout->addWidget(canvas_);
    previewPane_ = new PreviewPane(recorder_, engine_, clock_, PreviewPane::Look::Full, readingArea_);
    previewPane_->setObjectName(QStringLiteral("previewPane"));
}

// Shows either the full preview alone or the inset preview with the text column to its right. It
// runs on every resize and every refresh(), since a service's change can switch between the two.
void TeleprompterView::layoutReadingArea()
{
    const QRect area = readingArea_->rect();
    const int w = area.width();
    const bool alone = previewAlone();
    previewPane_->setVisible(alone);
    insetPreview_->setVisible(!alone);
    textColumn_->setVisible(!alone);
    if (alone) {
        previewPane_->setGeometry(area);
        return;
    }
    // The column takes 38 % of the width but at least 220, and never more than there is: 1000
    // gives 380, 500 gives 220, 200 gives 200 and leaves the inset no width.
    const int columnWidth = std::min(w, int(std::max(0.38 * w, 220.0)));
    insetPreview_->setGeometry(0, 0, w - columnWidth, area.height());
    textColumn_->setGeometry(w - columnWidth, 0, columnWidth, area.height());
    // The font follows half of the reading area, whatever the column's own width.
    const bool mirrored = SettingsKeys::mirrorMode.read();
    // New options are passed only when the width or the mirroring changed, because this method
    // runs at each refresh(). A width changed while the preview stood alone is caught here once
    // the column returns.
    if (canvasBasis_ != w || canvas_->renderer().options().mirrored != mirrored) {
        canvasBasis_ = w;
        canvas_->setOptions(PrompterOptions::local(mirrored, w));
    }
}

void TeleprompterView::refreshPreviews()
{
    previewPane_->refresh();
    insetPreview_->refresh();
}

void TeleprompterView::setText(const QString& text)
{
    // The screen's copy and the canvas's text are set together so that they do not drift apart.
    text_ = text;
    canvas_->setText(text);
}

// --- Services, computed -------------------------------------------------------------------------

QString TeleprompterView::selectedScreen() const
{
    // Without the external output the stored setting answers, so the phone can still be the chosen
    // target.
    return services_.external ? services_.external->selectedScreen() : SettingsKeys::extScreenName.read();
}

// True when the text can be read elsewhere, which frees the whole area for the camera picture. The
// phone counts only if it is the chosen target and at least one app is connected.
bool TeleprompterView::previewAlone() const
{
    // A detected prompter screen counts even while "extEnabled" is off.
    if (services_.external && services_.external->screenName())
        return true;
    if (services_.strip && services_.strip->isShown())
        return true;
    return selectedScreen() == kAppTarget && services_.web && !services_.web->appClients().isEmpty();
}

// The first match wins: a chosen phone app is named even while no app is connected, then a shown
// external screen, then the strip. With several apps only the first is named.
QString TeleprompterView::promptTargetName() const
{
    if (selectedScreen() == kAppTarget) {
        const QStringList apps = services_.web ? services_.web->appClients() : QStringList{};
        return apps.isEmpty() ? QStringLiteral("apka iPhone (czekam na połączenie)")
                              : QStringLiteral("apka na ") + apps.first();
    }
    if (services_.external && services_.external->isShown()) {
        if (const std::optional<QString> name = services_.external->screenName())
            return *name;
    }
    if (services_.strip && services_.strip->isShown())
        return QStringLiteral("pasek pod kamerą");
    return QStringLiteral("brak ekranu");
}

// Unlike previewAlone(), this wants the external output really shown; a screen merely detected
// does not turn the dot green.
bool TeleprompterView::statusDotGreen() const
{
    if ((services_.external && services_.external->isShown()) || (services_.strip && services_.strip->isShown()))
        return true;
    return selectedScreen() == kAppTarget && services_.web && !services_.web->appClients().isEmpty();
}

StatusStrip::Content TeleprompterView::statusContent() const
{
    // A service that is absent leaves its fields at their defaults, which the strip shows as empty
    // or hidden.
    StatusStrip::Content c;
    c.dotGreen = statusDotGreen();
    c.targetName = promptTargetName();
    if (engine_) {
        c.engineStatus = engine_->status();
        c.lastHeard = engine_->lastHeard();
    }
    if (recorder_) {
        c.recording = recorder_->isRecording();
        c.recordingTime = recorder_->timeString();
        c.recorderStatus = recorder_->status();
    }
    if (services_.calibration)
        c.calibrationStatus = services_.calibration->status();
    return c;
}

std::optional<QString> TeleprompterView::micUID() const
{
    // Without an engine there is no selected device, and the choice is left to chosenUID() with an
    // empty selection.
    return AudioDevices::chosenUID(engine_ ? engine_->selectedDeviceUID() : std::nullopt, services_.audio);
}

// The one place that brings the whole screen up to date. The layout comes before the previews
// because it decides which of the two panes is visible.
void TeleprompterView::refresh()
{
    refreshDesk();
    statusStrip_->setContent(statusContent());
    warningStrip_->setWarning(recorder_ ? recorder_->warning() : std::nullopt);
    layoutReadingArea();
    refreshPreviews();
}

// --- Keys ----------------------------------------------------------------------------------------

void TeleprompterView::buildShortcuts()
{
    // Active while the window showing the screen is active; the desk's controls take no focus,
    // so nothing there eats the keys.
    auto add = [this](QKeySequence keys, std::function<void()> action) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        // Without this, holding Space through the countdown would stop the engine again as soon as
        // it ran, and holding M would keep flipping the mirror.
        shortcut->setAutoRepeat(false);
        connect(shortcut, &QShortcut::activated, this, std::move(action));
        hiddenShortcuts_ << shortcut;
    };
    add(QKeySequence(Qt::Key_Space), [this] { startTapped(false); });
    add(QKeySequence(Qt::Key_D), [this] {
        if (recorder_)
            recorder_->mark();
    });
    // Only the setting is written; the canvas follows when onSettingChanged() calls refresh().
    add(QKeySequence(Qt::Key_M), [] { SettingsKeys::mirrorMode.write(!SettingsKeys::mirrorMode.read()); });
    // Plus shares its key with the equals sign on many keyboards, so both combinations enlarge the
    // text.
    add(QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { growFont(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_Plus), [this] { growFont(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { shrinkFont(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_Up), [this] { zmienTempo(kTempoStep); });
    add(QKeySequence(Qt::CTRL | Qt::Key_Down), [this] { zmienTempo(-kTempoStep); });
}

void TeleprompterView::growFont()
{
    const auto& key = SettingsKeys::fontScale;
    // The steps multiply, so one shrink undoes one growth, except where the limit cut the step
    // short.
    key.write(std::min(key.read() * kFontStep, key.max));
}

void TeleprompterView::shrinkFont()
{
    const auto& key = SettingsKeys::fontScale;
    key.write(std::max(key.read() / kFontStep, key.min));
}

void TeleprompterView::zmienTempo(double step)
{
    // Outside the tempo mode the keys do nothing and the stored speed stays as it was.
    if (!SpeechSync::trybTempa())
        return;
    const auto& key = SettingsKeys::stalaPredkosc;
    // The engine hears of the new speed through onSettingChanged(), which passes it on only while
    // the screen is up.
    key.write(std::clamp(key.read() + step, key.min, key.max));
}

// --- Appearance -----------------------------------------------------------------------------------

void TeleprompterView::appear()
{
    // A repeated call must not start the monitor and the preview a second time.
    if (up_)
        return;
    // Set before the services are touched, since the handlers for settings and for the preview
    // switch ignore what happens while it is false.
    up_ = true;
    SyncLog::log(QStringLiteral("PROMPTER ekran pokazany"));
    applyWindowLevel();
    if (engine_) {
        engine_->startMonitor();
        if (services_.audio)
            engine_->setDevices(AudioDevices::listInputDevices(*services_.audio));
    }
    if (recorder_)
        recorder_->refreshCameras();
    if (services_.external)
        services_.external->refreshDetection();
    // The preview setting may have been on before the screen appeared, in which case no
    // previewOnChanged arrives to start it.
    if (recorder_ && recorder_->previewOn())
        recorder_->startPreview();
    if (engine_) {
        // The engine is not owned by the screen, so the callback holds a guarded pointer and does
        // nothing once the screen is gone. It is set before listening is switched on, so the first
        // command finds it.
        engine_->onCommand = [guard = QPointer<TeleprompterView>(this)](VoiceCommand c) {
            if (guard)
                guard->obsluzKomende(c);
        };
        engine_->setCommandListening(SettingsKeys::voiceCommands.read());
    }
    refresh();
}

void TeleprompterView::disappear()
{
    if (!up_)
        return;
    // Cleared first, so signals raised by the stops below no longer start a preview or pass
    // settings to the engine.
    up_ = false;
    // Comes before the take is stopped: it ends the countdown, which would otherwise start the
    // engine on a screen no longer shown, along with a take started for it.
    cancelSequence();
    if (engine_) {
        engine_->setCommandListening(false);
        engine_->onCommand = nullptr;
    }
    if (recorder_) {
        // Any take ends here, whoever began it; the camera session is released only afterwards, as
        // it goes only when idle.
        if (takeOn())
            recorder_->stop();
        recorder_->stopSessionIfIdle();
    }
    SyncLog::log(QStringLiteral("PROMPTER ekran schowany"));
}

void TeleprompterView::onSettingChanged(const QString& key)
{
    // What the desk's switches and the reading area show.
    if (key == SettingsKeys::mirrorMode.key() || key == SettingsKeys::extScreenName.key()
        || key == SettingsKeys::expoGrid.key() || key == SettingsKeys::alwaysOnTop.key())
        refresh();
    // What follows acts on the engine and the windows, so it waits for the screen to be up; the
    // drawing above follows the settings even before that.
    if (!up_)
        return;
    if (key == SettingsKeys::voiceCommands.key()) {
        if (engine_)
            engine_->setCommandListening(SettingsKeys::voiceCommands.read());
    } else if (key == SettingsKeys::alwaysOnTop.key()) {
        applyWindowLevel();
    } else if (key == SettingsKeys::ukryjWUdostepnianiu.key()) {
        UkrycieOkien::zastosuj();
        SyncLog::log(QStringLiteral("UKRYCIE w udostępnianiu: ")
                     + (SettingsKeys::ukryjWUdostepnianiu.read() ? QStringLiteral("true") : QStringLiteral("false")));
    } else if (key == SettingsKeys::stalaPredkosc.key()) {
        // The time goes along with the new speed and comes from the same clock as the canvases
        // use.
        if (engine_)
            engine_->tempo().ustawTempo(SettingsKeys::stalaPredkosc.read(), clock_.now());
    }
}

void TeleprompterView::applyWindowLevel()
{
    const bool onTop = SettingsKeys::alwaysOnTop.read();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Menus, tooltips and the like keep their own level; so do the two output windows.
        const Qt::WindowType type = w->windowType();
        if (!w->isVisible() || (type != Qt::Window && type != Qt::Dialog)
            || MainWindow::pomocnicze.contains(w->objectName()))
            continue;
        // Windows already at the right level are left alone, which spares them being hidden and
        // shown again.
        if (w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
            continue;
        // Read before the flag changes, because the hiding that follows takes the activation away.
        const bool active = w->isActiveWindow();
        w->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        // Changing a window's flags hides it.
        w->show();
        if (active)
            w->activateWindow();
    }
}

// --- Start and stop -------------------------------------------------------------------------------

void TeleprompterView::startTapped(bool wymusNagrywanie)
{
    // Acts as a toggle: a running engine stops, a countdown under way ignores the press, and
    // otherwise a new sequence begins. `wymusNagrywanie` asks for a take even when automatic
    // recording is off, and has no effect on a stop.
    if (engine_ && engine_->isRunning()) {
        engine_->stop();
        // A take the user started with the record button keeps running.
        if (recorder_ && recorder_->autoStarted)
            recorder_->stop();
        return;
    }
    if (countdown_)
        return;
    beginSequence(wymusNagrywanie);
}

bool TeleprompterView::takeOn() const
{
    // A take still starting (the camera coming up, about a second) is a take: the prompter must
    // neither claim the record button's take as its own nor leave one to begin unattended.
    return recorder_ && (recorder_->isRecording() || recorder_->isStarting());
}

void TeleprompterView::startTake()
{
    // Marks the take as the prompter's own. startTapped() and cancelSequence() stop only takes
    // carrying this mark.
    recorder_->autoStarted = true;
    recorder_->start(micUID());
}

void TeleprompterView::beginSequence(bool wymusNagrywanie)
{
    // Each sequence gets its own number, which its waits carry along; a number that no longer
    // matches sequence_ means the sequence was cancelled.
    const quint64 generation = ++sequence_;
    // The take begins before the countdown, so the camera comes up while the figures run. A take
    // already on or starting is left as it is and stays unmarked.
    if (recorder_ && (recorder_->autoRecord() || wymusNagrywanie) && !takeOn())
        startTake();
    countdownStep(generation, 3);
}

// Shows one figure and books the next step. From 3 the figures 3, 2 and 1 each last one
// kCountdownStep; after the third wait the figure disappears and the engine starts.
void TeleprompterView::countdownStep(quint64 generation, int figure)
{
    setCountdown(figure);
    SyncLog::log(QStringLiteral("PROMPTER odliczanie %1").arg(figure));
    countdownTimer_ = clock_.after(kCountdownStep, this, [this, generation, figure] {
        // This wait is over, so its handle is dropped before anything could try to cancel it.
        countdownTimer_ = 0;
        // Checked before any effect, so a wait from a cancelled sequence can neither change the
        // figure nor start the engine.
        if (generation != sequence_)
            return;
        if (figure > 1) {
            countdownStep(generation, figure - 1);
            return;
        }
        setCountdown(std::nullopt);
        if (engine_)
            engine_->start();
    });
}

void TeleprompterView::cancelSequence()
{
    // Without a countdown nothing happens here, not even to a take the prompter started; stopping
    // that is up to the caller.
    if (!countdown_)
        return;
    // At once, not when the running wait would have ended: a later sequence then finds nothing
    // of this one.
    ++sequence_;
    if (countdownTimer_)
        clock_.cancel(countdownTimer_);
    countdownTimer_ = 0;
    setCountdown(std::nullopt);
    SyncLog::log(QStringLiteral("PROMPTER odliczanie przerwane"));
    // A take begun with the record button survives the cancelled countdown.
    if (recorder_ && recorder_->autoStarted)
        recorder_->stop();
}

void TeleprompterView::setCountdown(std::optional<int> figure)
{
    // The stored figure is also the sign that a sequence is running: startTapped() and
    // cancelSequence() test it, so it has to be cleared when the countdown ends.
    countdown_ = figure;
    if (engine_)
        engine_->setCountdown(figure); // every canvas and the phones show it
    refresh();
}

// Stops the countdown, the engine and the take, including one the user began, which startTapped()
// would leave running. The take is asked about last because cancelSequence() may already have
// stopped it.
void TeleprompterView::zatrzymajWszystko()
{
    cancelSequence();
    if (engine_ && engine_->isRunning())
        engine_->stop();
    if (takeOn())
        recorder_->stop();
}

void TeleprompterView::obsluzKomende(VoiceCommand command)
{
    switch (command) {
    case VoiceCommand::zacznijNagrywanie:
        // With the engine idle and no countdown the command starts the whole sequence with
        // recording forced. If the prompter is already running or counting down, it only adds a
        // take, unless there is one.
        if (!(engine_ && engine_->isRunning()) && !countdown_)
            startTapped(true);
        else if (recorder_ && !takeOn())
            startTake();
        break;
    case VoiceCommand::zakonczNagrywanie:
        zatrzymajWszystko();
        break;
    case VoiceCommand::kolejnySkrypt:
        // Everything is stopped before the next script is asked for, so neither the countdown nor
        // the take runs on into it.
        zatrzymajWszystko();
        if (onNextScript_)
            onNextScript_();
        break;
    case VoiceCommand::przewinDoPoczatku:
        if (engine_)
            engine_->resetPosition();
        // Unlike takeOn(), this needs a take that is really recording; one still starting gets no
        // mark for the jump back to the start.
        if (recorder_ && recorder_->isRecording())
            recorder_->mark();
        break;
    }
}

void TeleprompterView::setShowSetupPanel(bool on)
{
    // The flag is stored first because refreshDesk() follows it up at once; only the desk is
    // redone, as the reading area does not depend on it.
    showSetupPanel_ = on;
    refreshDesk();
}

void TeleprompterView::setShowTunePanel(bool on)
{
    showTunePanel_ = on;
    refreshDesk();
}
