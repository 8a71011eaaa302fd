#pragma once
// The prompter screen: the desk over the reading area, which shows the camera preview beside the
// screen's own text column, or the preview alone while the text goes to another output (a
// detected prompter screen, the strip under the camera, a connected companion app). It carries
// the keyboard shortcuts, runs the start sequence (automatic take, 3-2-1 countdown on the
// injected clock, then the engine) and the stop, answers the voice commands, and while it is up
// keeps the preview, the window level, screen-sharing hiding, the constant speed and the engine's
// command listening in step with the settings.
//
// The screen owns the settings the desk edits and the operations the desk calls; the desk's
// rows and panels are members of this class, their sources split by concern:
// TeleprompterView.cpp (screen, start and stop, keys, appearance), TeleprompterViewDesk.cpp
// (column, top bar, status and warning strips). The hardware row, the reading-mode row, the
// settings panel and the image-tune panel have their places in the column (see buildDesk()).
//
// Every service is optional: a missing one (null) is skipped by whatever would ask it. Main
// thread only.
#include "Base/Clock.h"
#include "Prompter/StatusStrip.h"
#include "Script/VoiceCommand.h"
#include "Shell/PrompterScreen.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class AudioBackend;
class ExternalOutput;
class KeyLights;
class LightCalibration;
class PhoneOutput;
class PrompterCanvas;
class PreviewPane;
class QAbstractButton;
class QPushButton;
class QShortcut;
class QToolButton;
class QVBoxLayout;
class QGridLayout;
class RecButton;
class SpeechSync;
class StripOutput;
class TakeRecorder;
class WarningStrip;

// What the prompter screen works with; the composition root fills it. Only the clock is required.
struct PrompterServices {
    SpeechSync* engine = nullptr;
    TakeRecorder* recorder = nullptr;
    ExternalOutput* external = nullptr;
    StripOutput* strip = nullptr;
    PhoneOutput* web = nullptr;
    LightCalibration* calibration = nullptr;
    KeyLights* keyLights = nullptr; // handed unchanged to a calibration run
    Clock* clock = nullptr;         // the engine's clock
    AudioBackend* audio = nullptr;  // lists the microphones
    // "Auto z kadru" of the image-tune panel (see ContentServices::autoPomiar); may be empty.
    std::function<void(TakeRecorder& recorder, QObject* context, std::function<void(const QString& autoOpis)> opis)>
        autoPomiar;
};

class TeleprompterView : public PrompterScreen {
    Q_OBJECT
public:
    // The root view's factory of prompter screens on these services.
    using Factory = std::function<QWidget*(const QString& text, std::function<void()> onEdit,
                                           std::function<void()> onNextScript)>;
    static Factory factory(PrompterServices services);

    static constexpr double kCountdownStep = 0.8; // seconds per figure of 3, 2, 1
    static constexpr double kTempoStep = 5;       // words per minute per Ctrl+Up / Ctrl+Down
    static constexpr double kFontStep = 1.12;     // factor per Ctrl+= / Ctrl+−
    static inline const QString kAppTarget = QStringLiteral("@apka-ios");

    TeleprompterView(PrompterServices services, const QString& text, std::function<void()> onEdit,
                     std::function<void()> onNextScript, QWidget* parent = nullptr);
    ~TeleprompterView() override;

    // The root view puts the screen up and takes it down.
    void appear() override;
    void disappear() override;
    void setText(const QString& text) override;
    bool isUp() const { return up_; }
    QString text() const { return text_; }

    // Stops a running prompter (and a take it started), else starts the start sequence; also
    // starts a take when `wymusNagrywanie` even with automatic recording off.
    void startTapped(bool wymusNagrywanie);
    // Cancels a countdown, stops the engine and a recording take.
    void zatrzymajWszystko();
    void obsluzKomende(VoiceCommand command);
    // Changes "stalaPredkosc" by `step` (kept within 60 … 220), in constant-tempo mode only.
    void zmienTempo(double step);
    // Ctrl+= and Ctrl+−: "fontScale" times or divided by 1.12, kept within 0.02 … 0.12.
    void growFont();
    void shrinkFont();
    // Every visible window of the program but the two output windows floats while "alwaysOnTop".
    void applyWindowLevel();

    // The figure of the countdown now on, or none.
    std::optional<int> countdown() const { return countdown_; }

    // View state of the desk; both panels start closed.
    bool showSetupPanel() const { return showSetupPanel_; }
    void setShowSetupPanel(bool on);
    bool showTunePanel() const { return showTunePanel_; }
    void setShowTunePanel(bool on);
    // Result lines of the panels: the automatic image measurement, scripts sent to the phone.
    QString autoOpis;
    bool showQR = false;
    std::optional<QString> wyslaneSkrypty;

    // Computed from the services.
    // The chosen prompter target: the external output's, or "extScreenName" without one.
    QString selectedScreen() const;
    // The text goes elsewhere, so the reading area shows the preview alone.
    bool previewAlone() const;
    // Where the prompter text is shown, for the status strip.
    QString promptTargetName() const;
    bool statusDotGreen() const;
    StatusStrip::Content statusContent() const;
    // The microphone a take records: the engine's choice, else the sensible default, else none.
    std::optional<QString> micUID() const;

    // The parts, for the desk's later rows, tests and the benchmark.
    QWidget* desk() const { return desk_; }
    StatusStrip* statusStrip() const { return statusStrip_; }
    WarningStrip* warningStrip() const { return warningStrip_; }
    PrompterCanvas* canvas() const { return canvas_; }
    QWidget* textColumn() const { return textColumn_; }
    PreviewPane* previewPane() const { return previewPane_; }
    PreviewPane* insetPreview() const { return insetPreview_; }
    QPushButton* scriptsButton() const { return scriptsButton_; }
    QPushButton* startButton() const { return startButton_; }
    RecButton* recButton() const { return recButton_; }
    QPushButton* rewindButton() const { return rewindButton_; }
    QToolButton* onTopSwitch() const { return onTopSwitch_; }
    QToolButton* mirrorSwitch() const { return mirrorSwitch_; }
    QToolButton* previewSwitch() const { return previewSwitch_; }
    QToolButton* gridSwitch() const { return gridSwitch_; }
    QToolButton* setupSwitch() const { return setupSwitch_; }
    QWidget* setupPanel() const { return setupPanel_; }
    QWidget* tunePanel() const { return tunePanel_; }
    const QList<QShortcut*>& hiddenShortcuts() const { return hiddenShortcuts_; }

    // Re-reads the services and the settings into every part.
    void refresh();

private:
    // Start sequence. Each sequence carries a number; cancelling moves the number on at once, so
    // nothing of a cancelled sequence runs later.
    void beginSequence(bool wymusNagrywanie);
    void countdownStep(quint64 generation, int figure);
    void cancelSequence();
    void setCountdown(std::optional<int> figure);
    void startTake();
    bool takeOn() const; // a take records or is starting

    void buildShortcuts();
    void buildReadingArea(QVBoxLayout* column);
    void layoutReadingArea();
    void refreshPreviews();
    void onSettingChanged(const QString& key);

    // The desk (TeleprompterViewDesk.cpp).
    void buildDesk();
    void buildTopBar(QVBoxLayout* column);
    void refreshDesk();

    PrompterServices services_;
    Clock& clock_;
    QPointer<SpeechSync> engine_;
    QPointer<TakeRecorder> recorder_;
    QString text_;
    std::function<void()> onEdit_;
    std::function<void()> onNextScript_;
    bool up_ = false;

    std::optional<int> countdown_;
    quint64 sequence_ = 0;
    Clock::TimerId countdownTimer_ = 0;
    bool showSetupPanel_ = false;
    bool showTunePanel_ = false;

    QWidget* desk_ = nullptr;
    QPushButton* scriptsButton_ = nullptr;
    QPushButton* startButton_ = nullptr;
    std::optional<bool> startShowsStop_; // how the Start/Stop button is dressed now
    RecButton* recButton_ = nullptr;
    QPushButton* rewindButton_ = nullptr;
    QToolButton* onTopSwitch_ = nullptr;
    QToolButton* mirrorSwitch_ = nullptr;
    QToolButton* previewSwitch_ = nullptr;
    QToolButton* gridSwitch_ = nullptr;
    QToolButton* setupSwitch_ = nullptr;
    // Places in the desk column for the rows and panels built elsewhere.
    QWidget* hardwareRow_ = nullptr;
    QWidget* readingModeRow_ = nullptr;
    QWidget* setupPanel_ = nullptr;
    QWidget* tunePanel_ = nullptr;
    StatusStrip* statusStrip_ = nullptr;
    WarningStrip* warningStrip_ = nullptr;

    QWidget* readingArea_ = nullptr;
    PreviewPane* insetPreview_ = nullptr;
    QWidget* textColumn_ = nullptr;
    PrompterCanvas* canvas_ = nullptr;
    PreviewPane* previewPane_ = nullptr;
    double canvasBasis_ = -1;
    QList<QShortcut*> hiddenShortcuts_;
};
