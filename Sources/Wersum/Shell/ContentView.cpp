/*
 * Holds the main content and decides which of the setup wizard, the notebook and the prompter
 * screen is on top, with a curtain over it during the launch. showMainLayer makes that choice from
 * the stored setupDone setting and presenting_; the handlers for running, editing, finishing and
 * settings change the state and then call it. Changes in the script store, the recorder, the
 * engine and the settings are passed on to the recorder and the outputs, mostly while the wizard
 * is not shown. The first showEvent starts the LaunchSequence, whose steps come back as calls to
 * this class.
 */
#include "Shell/ContentView.h"

#include "Base/AppEvents.h"
#include "Base/Clock.h"
#include "Base/Settings.h"
#include "Base/SettingsKeys.h"
#include "Base/SyncLog.h"
#include "Following/SpeechSync.h"
#include "Microphone/AudioDevices.h"
#include "Notebook/NotebookView.h"
#include "Outputs/ExternalOutput.h"
#include "Outputs/OutputRouter.h"
#include "Outputs/PhoneOutput.h"
#include "Outputs/StripOutput.h"
#include "Recorder/TakeRecorder.h"
#include "Recorder/TestModes.h"
#include "Script/ScriptInbox.h"
#include "Script/ScriptStore.h"
#include "Script/TranscriptCollector.h"
#include "Shell/LaunchView.h"
#include "Shell/PrompterScreen.h"
#include "Update/ReleaseNotes.h"

#include <QStackedLayout>
#include <QStackedWidget>
#include <QTimer>

ContentView::ContentView(Clock& clock, const QStringList& arguments, ContentServices services, QWidget* parent)
    : QWidget(parent)
    , clock_(clock)
    , services_(std::move(services))
{
    // Both are used further on without a null test, so the caller must supply them.
    Q_ASSERT(services_.store && services_.collector);
    setObjectName(QStringLiteral("contentView"));
    testModes_ = std::make_unique<TestModes>(
        clock_, arguments, TestModes::Services{services_.engine, services_.recorder, services_.audio}, [this] {
            services_.engine->setScript(selectedText());
            setPresenting(true);
        });

    // Only created here; showEvent calls its run().
    launch_ = new LaunchSequence(clock_, *this, this);

    // Two layers: the main layer, and the curtain over it while the launch runs.
    layers_ = new QStackedLayout(this);
    // StackAll keeps both layers visible with the current one in front, so the main layer is
    // already there when the curtain goes.
    layers_->setStackingMode(QStackedLayout::StackAll);
    main_ = new QStackedWidget(this);
    auto* notebook = new NotebookView(services_.store, main_);
    notebook->setMinimumSize(700, 460);
    connect(notebook, &NotebookView::presentRequested, this, &ContentView::onRun);
    notebook_ = notebook;
    main_->addWidget(notebook_);
    curtain_ = new LaunchView(this);
    layers_->addWidget(main_);
    layers_->addWidget(curtain_);
    layers_->setCurrentWidget(curtain_);

    connect(launch_, &LaunchSequence::progressChanged, curtain_, &LaunchView::setProgress);
    connect(launch_, &LaunchSequence::curtainLifted, curtain_, &LaunchView::lift);

    // With this as the context object the connection ends with the view, though the sender is
    // shared and may live longer.
    connect(&AppEvents::instance(), &AppEvents::posted, this, [this](const QString& name) {
        if (name == AppEvents::kScriptArrived)
            importIncomingScripts();
        else if (name == AppEvents::kShowWhatsNew)
            showRecentChanges();
    });
    connect(&Settings::shared(), &Settings::changed, this, &ContentView::onSettingChanged);

    // Change handlers: they run while the notebook or the prompter screen is shown.
    connect(services_.store, &ScriptStore::selectedIDChanged, this, [this] {
        if (!mainContentShown())
            return;
        if (services_.recorder)
            services_.recorder->setScriptTitle(selectedTitle());
        if (services_.web)
            services_.web->setScriptText(selectedText());
        // The factory may return another kind of widget, or there may be no prompter at all; the
        // cast gives null for both. The engine is not told here, so whoever changes the selection
        // during a presentation must hand it the script, as nextScript does.
        if (auto* screen = qobject_cast<PrompterScreen*>(prompter_.data()))
            screen->setText(selectedText());
    });
    // The selected script's title can change while its ID stays the same, so the title is sent
    // again with each change of the list.
    connect(services_.store, &ScriptStore::scriptsChanged, this, [this] {
        if (mainContentShown() && services_.recorder)
            services_.recorder->setScriptTitle(selectedTitle());
    });
    if (TakeRecorder* r = services_.recorder) {
        connect(r, &TakeRecorder::isRecordingChanged, this, [this] {
            if (mainContentShown())
                updateExternal();
        });
        // This handler and the two after it answer the recorder's own change signal with a call
        // back into it, and leave it alone while the wizard is shown.
        connect(r, &TakeRecorder::selectedCameraIDChanged, this, [this, r] {
            if (mainContentShown())
                r->switchCameraInFlight();
        });
        connect(r, &TakeRecorder::frameRateChanged, this, [this, r] {
            if (mainContentShown())
                r->switchFrameRateInFlight();
        });
        connect(r, &TakeRecorder::aspectRatioChanged, this, [this, r] {
            if (mainContentShown())
                r->switchAspectRatioInFlight();
        });
    }
    if (services_.engine)
        connect(services_.engine, &SpeechSync::selectedDeviceUIDChanged, this, &ContentView::onSelectedDeviceChanged);

    // Chooses the first layer now, so that something is ready under the curtain.
    showMainLayer();
}

ContentView::~ContentView() = default;

QString ContentView::selectedText() const
{
    // Nothing selected gives an empty text, which is then passed on like any other script.
    const auto s = services_.store->selected();
    return s ? s->body : QString();
}

QString ContentView::selectedTitle() const
{
    const auto s = services_.store->selected();
    return s ? s->title : QString();
}

QWidget* ContentView::mainLayer() const { return main_->currentWidget(); }

bool ContentView::setupDone() const { return SettingsKeys::setupDone.read(); }

// True also when no wizard exists. The change handlers test this before they touch the recorder or
// the outputs.
bool ContentView::mainContentShown() const { return !wizard_ || main_->currentWidget() != wizard_; }

// The wizard wins while setup is open, then the prompter while presenting_ is set, else the
// notebook. A missing factory counts as that screen not being wanted. Repeated calls are harmless,
// as a wizard or prompter that is already up is used again.
void ContentView::showMainLayer()
{
    // The prompter screen is told before it goes, so that it lets go of the engine and the take.
    auto takeDownPrompter = [this] {
        if (!prompter_)
            return;
        if (auto* screen = qobject_cast<PrompterScreen*>(prompter_.data()))
            screen->disappear();
        // removeWidget does not delete the screen, so it is deleted separately.
        main_->removeWidget(prompter_);
        prompter_->deleteLater();
        prompter_ = nullptr;
    };
    // Without a wizard in this program there is nothing to set up first.
    if (!setupDone() && services_.makeSetupWizard) {
        takeDownPrompter();
        if (!wizard_) {
            wizard_ = services_.makeSetupWizard([this] { onFinish(); });
            wizard_->setMinimumSize(760, 620);
            main_->addWidget(wizard_);
        }
        main_->setCurrentWidget(wizard_);
        return;
    }
    // Noted before wizard_ is cleared, for the import at the end.
    const bool fromWizard = wizard_ != nullptr;
    if (wizard_) {
        main_->removeWidget(wizard_);
        // onFinish is called from the wizard's own callback, so the widget has to outlive this
        // call; deleteLater waits for the event loop.
        wizard_->deleteLater();
        wizard_ = nullptr;
    }
    if (presenting_ && services_.makePrompterScreen) {
        // appear() belongs to a newly built screen only. When the same screen is merely shown
        // again it must not be started twice.
        const bool putUp = !prompter_;
        if (!prompter_) {
            prompter_ = services_.makePrompterScreen(
                selectedText(), [this] { onEdit(); }, [this] { nextScript(); });
            prompter_->setMinimumSize(900, 300);
            main_->addWidget(prompter_);
        }
        main_->setCurrentWidget(prompter_);
        if (auto* screen = qobject_cast<PrompterScreen*>(prompter_.data()); screen && putUp)
            screen->appear();
    } else {
        takeDownPrompter();
        main_->setCurrentWidget(notebook_);
    }
    // The main content coming on screen takes whatever the URL inbox holds.
    if (fromWizard)
        importIncomingScripts();
}

void ContentView::setPresenting(bool on)
{
    // Without a prompter screen in the program there is nothing to present, and nothing would
    // lead back to the notebook.
    if (on && !services_.makePrompterScreen)
        return;
    if (presenting_ == on)
        return;
    presenting_ = on;
    showMainLayer();
    // While setup is open showMainLayer keeps the wizard on top. The flag stays set, but the
    // outputs are not touched.
    if (!mainContentShown())
        return;
    updateExternal();
    if (services_.web)
        services_.web->setScriptText(selectedText());
}

void ContentView::onRun()
{
    if (services_.engine)
        services_.engine->setScript(selectedText());
    // The engine holds the script before the prompter screen is built.
    QTimer::singleShot(0, this, [this] { setPresenting(true); });
}

void ContentView::onEdit()
{
    if (services_.engine)
        services_.engine->stop();
    // The engine stops at once, but the screen goes in the next turn of the event loop: the call
    // comes from a callback given to that screen, which showMainLayer removes.
    QTimer::singleShot(0, this, [this] { setPresenting(false); });
}

void ContentView::onFinish()
{
    // Set directly because setPresenting(false) returns early when nothing was presented, and the
    // wizard would stay up. setupDone must already be stored as true here, or showMainLayer shows
    // the wizard again.
    presenting_ = false;
    showMainLayer();
}

void ContentView::onSettingChanged(const QString& key)
{
    if (key == SettingsKeys::setupDone.key()) {
        // The wizard's own onFinish brings the notebook back; without a wizard nothing changes.
        if (setupDone() || !services_.makeSetupWizard)
            return;
        if (services_.engine)
            services_.engine->stop();
        // Cleared so that the notebook, not the prompter, follows the wizard.
        presenting_ = false;
        SyncLog::log(QStringLiteral("SETUP kreator otwarty ponownie z menu"));
        showMainLayer();
        return;
    }
    if (!mainContentShown())
        return;
    if (key == SettingsKeys::extEnabled.key() || key == SettingsKeys::stripEnabled.key()) {
        updateExternal();
    } else if (key == SettingsKeys::webEnabled.key() && services_.web) {
        // The signal carries only the key, so the new value is read from the settings.
        if (SettingsKeys::webEnabled.read())
            services_.web->start();
        else
            services_.web->stop();
    }
}

void ContentView::onSelectedDeviceChanged()
{
    if (!mainContentShown() || !services_.recorder || !services_.engine)
        return;
    // The engine holds the choice of microphone, and the recorder follows it from here.
    services_.recorder->switchMic(AudioDevices::chosenUID(services_.engine->selectedDeviceUID(), services_.audio));
}

void ContentView::updateExternal()
{
    // Without a recorder nothing counts as recording.
    const bool recording = services_.recorder && services_.recorder->isRecording();
    OutputRouter::updateExternal(OutputRouter::stateFromSettings(presenting_, recording), services_.engine,
                                 selectedText(), services_.external, services_.strip);
}

void ContentView::nextScript()
{
    const QList<ScriptDoc>& scripts = services_.store->scripts();
    if (scripts.isEmpty())
        return;
    const auto index = services_.store->selectedIndex();
    // Wraps round: with three scripts, index 2 leads to (2 + 1) % 3 = 0. With no selection it
    // starts at the first.
    const int next = index ? (*index + 1) % int(scripts.size()) : 0;
    // A copy, so the text handed on below does not depend on what happens to the list while the
    // selection changes.
    const ScriptDoc doc = scripts.at(next);
    // Where the ID changes, the selection handler updates the prompter's text and the recorder's
    // title. The calls below give the engine and the phone output their text directly, so they do
    // not rely on that signal.
    services_.store->setSelectedID(doc.id);
    if (services_.engine)
        services_.engine->setScript(doc.body);
    if (services_.web)
        services_.web->setScriptText(doc.body);
    updateExternal();
    SyncLog::log(QStringLiteral("GLOS kolejny skrypt: ") + SyncLog::sanitized(doc.title));
}

void ContentView::importIncomingScripts()
{
    const QList<ScriptInbox::Incoming> incoming = ScriptInbox::shared().takePending();
    if (incoming.isEmpty())
        return;
    // While a script is on the prompter or a take records, the screen's text and the engine's
    // script must stay the same one: the new scripts come in without taking the selection.
    const bool keepSelection = presenting_ || (services_.recorder && services_.recorder->isRecording());
    // Read before the import, which may move the selection. An empty value is put back as well, so
    // no selection stays no selection.
    const std::optional<QUuid> kept = services_.store->selectedID();
    // One save and one change of the list for the whole batch, however many arrived together.
    services_.store->importScripts(incoming);
    if (keepSelection)
        services_.store->setSelectedID(kept);
    if (services_.recorder)
        services_.recorder->setScriptTitle(selectedTitle());
    // The settle call below reports the outcome of the last save, so it has to stay after
    // importScripts.
    SyncLog::log(QStringLiteral("URL wczytano skryptów: %1").arg(incoming.size()));
    // Senders waiting on these scripts hear now whether they reached the disk.
    ScriptInbox::shared().settle(
        ScriptInbox::Stored{services_.store->lastSaveSucceeded(), services_.store->lastSaveError().detail});
}

bool ContentView::replayHandled() const { return testModes_->replayHandled(); }

void ContentView::handleReplayArgIfNeeded() { testModes_->handleReplayArgIfNeeded(); }

void ContentView::handleRecTestIfNeeded() { testModes_->handleRecTestIfNeeded(); }

void ContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window can be shown many times, but the launch runs only on the first.
    if (launchStarted_)
        return;
    launchStarted_ = true;
    // With the wizard up this is left to showMainLayer, which imports once the wizard has gone.
    if (mainContentShown())
        importIncomingScripts();
    // The launch runs as its own task on the main thread, after this first show.
    clock_.after(0, this, [this] { launch_->run(); });
}

void ContentView::linkServices()
{
    if (services_.engine)
        services_.engine->setTranscript(services_.collector);
    if (services_.linkServices)
        services_.linkServices(*services_.collector);
    if (services_.recorder)
        services_.recorder->setScriptTitle(selectedTitle());
    if (PhoneOutput* web = services_.web) {
        // The phone output gets its engine, store and text before it may start, so it does not
        // start without them.
        web->setEngine(services_.engine);
        web->setStore(services_.store);
        web->setScriptText(selectedText());
        if (SettingsKeys::webEnabled.read())
            web->start();
    }
}

void ContentView::requestPermission(LaunchSequence::Permission, std::function<void()> answered)
{
    // Microphone, speech and camera need no grant here; a camera node that cannot be opened is
    // reported by the camera's own service.
    answered();
}

void ContentView::listMicrophonesAndStartMonitor()
{
    if (!services_.engine)
        return;
    // The device list goes in before the monitor starts; without an audio service it is empty.
    services_.engine->setDevices(services_.audio ? AudioDevices::listInputDevices(*services_.audio)
                                                 : QList<MicDevice>{});
    services_.engine->startMonitor();
}

void ContentView::refreshCameras()
{
    if (services_.recorder)
        services_.recorder->refreshCameras();
}

void ContentView::refreshScreenDetection()
{
    if (services_.external)
        services_.external->refreshDetection();
}

void ContentView::maybeShowWhatsNew()
{
    if (!services_.releaseNotes)
        return;
    const qint64 current = services_.releaseNotes->currentBuild();
    const qint64 last = SettingsKeys::lastSeenBuild.read();
    // With build 42 running, a stored 41 offers the notes since 41 and a stored 42 ends here. A
    // stored 0, or a setup not yet done, goes past this block and writes 42 without showing
    // anything.
    if (last > 0 && setupDone()) {
        if (last >= current)
            return;
        // The build counts as seen only once the sheet is closed.
        if (services_.releaseNotes->showNewSince(last, [this] { whatsNewDismissed(); }))
            SyncLog::log(QStringLiteral("WHATSNEW pokazane (build %1 -> %2)").arg(last).arg(current));
        return;
    }
    // A fresh installation (or one still being set up) has nothing new to tell.
    SettingsKeys::lastSeenBuild.write(current);
}

void ContentView::showRecentChanges()
{
    if (!services_.releaseNotes)
        return;
    // Closing this list also marks the current build as seen, just like the sheet at launch.
    services_.releaseNotes->showLatest(5, [this] { whatsNewDismissed(); });
    SyncLog::log(QStringLiteral("WHATSNEW z menu"));
}

void ContentView::whatsNewDismissed()
{
    const qint64 current = services_.releaseNotes ? services_.releaseNotes->currentBuild() : 0;
    // This is what keeps the sheet from coming back: at the next launch the stored build is no
    // longer below the current one.
    SettingsKeys::lastSeenBuild.write(current);
    SyncLog::log(QStringLiteral("WHATSNEW zamknięte, build %1 widziany").arg(current));
}
