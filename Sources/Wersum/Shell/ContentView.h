#pragma once
// The main window's content, the root view. It shows the notebook (or, while a script is
// presented, the prompter screen), keeps the launch curtain on top while the launch sequence
// runs, hands the selected script to the recorder and the phone output, routes the prompter
// text to the external screen or the strip, and moves scripts received by URL into the notebook.
//
// It receives the long-lived services (ContentServices) and owns none of them: the composition
// root (App/Composition) builds them, in the app, and tests give fakes. Services that are not
// part of this program yet are simply absent (null): nothing is routed to an output that does
// not exist.
#include "Shell/LaunchSequence.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class ExternalOutput;
class KeyLights;
class LightCalibration;
class LaunchView;
class AudioBackend;
class PhoneOutput;
class QStackedLayout;
class QStackedWidget;
class ReleaseNotes;
class ScriptStore;
class SpeechSync;
class StripOutput;
class TakeRecorder;
class TestModes;
class TranscriptCollector;

// What the root view works with; it owns none of it, and every service outlives the view.
struct ContentServices {
    // The notebook and the subtitle collector: always given.
    ScriptStore* store = nullptr;
    TranscriptCollector* collector = nullptr;
    // The speech-following engine and the sound system it records from (views list its devices).
    SpeechSync* engine = nullptr;
    AudioBackend* audio = nullptr;
    TakeRecorder* recorder = nullptr;
    ExternalOutput* external = nullptr;
    StripOutput* strip = nullptr;
    PhoneOutput* web = nullptr;
    // The network key lights and their calibration, for the prompter screen's tuning panel.
    KeyLights* keyLights = nullptr;
    LightCalibration* calibrator = nullptr;
    // The links the recorder keeps (to the subtitle collector and the engine), set by the launch
    // sequence after it has linked the engine to the collector.
    std::function<void(TranscriptCollector& collector)> linkServices;
    // The prompter screen for the selected text; `onEdit` leads back to the notebook,
    // `onNextScript` moves to the next script.
    std::function<QWidget*(const QString& text, std::function<void()> onEdit, std::function<void()> onNextScript)>
        makePrompterScreen;
    // "Auto z kadru" of the tuning panel: measures raw frames of `recorder` and makes the result
    // its tune; the panel's text (`autoOpis`) arrives at the end while `context` exists.
    std::function<void(TakeRecorder& recorder, QObject* context, std::function<void(const QString& autoOpis)> opis)>
        autoPomiar;
    // The release notes and their what's-new sheet.
    ReleaseNotes* releaseNotes = nullptr;
    // The first-run wizard; it writes "setupDone" and then calls `onFinish`.
    std::function<QWidget*(std::function<void()> onFinish)> makeSetupWizard;
};

class ContentView : public QWidget, private LaunchSequence::Host {
    Q_OBJECT
public:
    // `arguments` is the process's argument list (for the test modes).
    ContentView(Clock& clock, const QStringList& arguments, ContentServices services, QWidget* parent = nullptr);
    ~ContentView() override;

    ScriptStore& store() const { return *services_.store; }
    SpeechSync* engine() const { return services_.engine; }
    TranscriptCollector& collector() const { return *services_.collector; }
    TakeRecorder* recorder() const { return services_.recorder; }
    LaunchView& curtain() const { return *curtain_; }
    QWidget* notebook() const { return notebook_; }
    // The widget of the main layer now on screen (notebook, prompter screen or wizard).
    QWidget* mainLayer() const;

    bool presenting() const { return presenting_; }
    bool launching() const { return launch_->launching(); }
    bool replayHandled() const;

    // The selected script's body and title, empty when none is selected.
    QString selectedText() const;
    QString selectedTitle() const;

    void updateExternal();
    void nextScript();
    void importIncomingScripts() override;
    void maybeShowWhatsNew() override;
    void showRecentChanges();

    // Whether this program has the first-run wizard and the release notes (their menu commands
    // are offered only then).
    bool hasSetupWizard() const { return bool(services_.makeSetupWizard); }
    bool hasReleaseNotes() const { return bool(services_.releaseNotes); }
    void handleReplayArgIfNeeded() override;
    void handleRecTestIfNeeded() override;

    // The notebook's Prompter button, the prompter screen's way back, the wizard's end.
    void onRun();
    void onEdit();
    void onFinish();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The launch sequence's calls.
    void linkServices() override;
    void requestPermission(LaunchSequence::Permission which, std::function<void()> answered) override;
    void listMicrophonesAndStartMonitor() override;
    void refreshCameras() override;
    void refreshScreenDetection() override;
    void whatsNewDismissed();

    void setPresenting(bool on);
    void showMainLayer();
    bool mainContentShown() const;
    bool setupDone() const;
    void onSettingChanged(const QString& key);
    void onSelectedDeviceChanged();

    Clock& clock_;
    ContentServices services_;
    std::unique_ptr<TestModes> testModes_;
    LaunchSequence* launch_ = nullptr;
    LaunchView* curtain_ = nullptr;
    QStackedLayout* layers_ = nullptr;
    QStackedWidget* main_ = nullptr;
    QWidget* notebook_ = nullptr;
    QPointer<QWidget> prompter_;
    QPointer<QWidget> wizard_;
    bool presenting_ = false;
    bool launchStarted_ = false;
};
