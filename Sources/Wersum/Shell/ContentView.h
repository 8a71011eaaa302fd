#pragma once
// The main window's content and the owner of the long-lived services. It shows the notebook
// (or, while a script is presented, the prompter screen), keeps the launch curtain on top while
// the launch sequence runs, hands the selected script to the recorder and the phone output,
// routes the prompter text to the external screen or the strip, and moves scripts received by
// URL into the notebook.
//
// Services that are not part of this program yet are simply absent (null): nothing is routed to
// an output that does not exist. Each plugs in through ContentServices when it is built.
#include "Shell/LaunchSequence.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class ExternalOutput;
class LaunchView;
class AudioBackend;
class PhoneOutput;
class QStackedLayout;
class QStackedWidget;
class RecTest;
class ReleaseNotes;
class ScriptStore;
class SpeechAnalyzer;
class SpeechRecognizer;
class SpeechSync;
class StripOutput;
class TakeRecorder;
class TranscriptCollector;

struct ContentServices {
    // The notebook; made from the user's file when not given.
    ScriptStore* store = nullptr;
    // The speech-following engine and what it works with (kept as long as the root view).
    SpeechSync* engine = nullptr;
    std::shared_ptr<AudioBackend> audio;
    std::shared_ptr<SpeechRecognizer> legacyRecognizer;
    std::shared_ptr<SpeechAnalyzer> analyzer;
    TakeRecorder* recorder = nullptr;
    ExternalOutput* external = nullptr;
    StripOutput* strip = nullptr;
    PhoneOutput* web = nullptr;
    // The links the recorder keeps (to the subtitle collector and the engine), set by the launch
    // sequence after it has linked the engine to the collector.
    std::function<void(TranscriptCollector& collector)> linkServices;
    // The prompter screen for the selected text; `onEdit` leads back to the notebook,
    // `onNextScript` moves to the next script.
    std::function<QWidget*(const QString& text, std::function<void()> onEdit, std::function<void()> onNextScript)>
        makePrompterScreen;
    // The release notes and their sheet (owned by the root view).
    std::shared_ptr<ReleaseNotes> releaseNotes;
    // The first-run wizard; it writes "setupDone" and then calls `onFinish`.
    std::function<QWidget*(std::function<void()> onFinish)> makeSetupWizard;

    // What exists in this program today.
    static ContentServices forApp();
};

class ContentView : public QWidget, private LaunchSequence::Host {
    Q_OBJECT
public:
    // Takes ownership of every service given; `arguments` is the process's argument list.
    ContentView(Clock& clock, const QStringList& arguments, ContentServices services, QWidget* parent = nullptr);
    ~ContentView() override;

    ScriptStore& store() const { return *store_; }
    SpeechSync* engine() const { return services_.engine; }
    TranscriptCollector& collector() const { return *collector_; }
    TakeRecorder* recorder() const { return services_.recorder; }
    LaunchSequence& launchSequence() const { return *launch_; }
    LaunchView& curtain() const { return *curtain_; }
    QWidget* notebook() const { return notebook_; }
    // The widget of the main layer now on screen (notebook, prompter screen or wizard).
    QWidget* mainLayer() const;

    bool presenting() const { return presenting_; }
    bool launching() const { return launch_->launching(); }
    bool replayHandled() const { return replayHandled_; }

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
    void requestAppQuit();
    // The engine's microphone, else the sensible default device, else none.
    std::optional<QString> chosenMic() const;

    Clock& clock_;
    QStringList arguments_;
    ContentServices services_;
    ScriptStore* store_ = nullptr;
    TranscriptCollector* collector_ = nullptr;
    LaunchSequence* launch_ = nullptr;
    LaunchView* curtain_ = nullptr;
    QStackedLayout* layers_ = nullptr;
    QStackedWidget* main_ = nullptr;
    QWidget* notebook_ = nullptr;
    QPointer<QWidget> prompter_;
    QPointer<QWidget> wizard_;
    RecTest* recTest_ = nullptr;
    bool presenting_ = false;
    bool replayHandled_ = false;
    bool launchStarted_ = false;
};
