#pragma once
// The first-run wizard without its widgets: which of the four steps is shown, which prompter
// target is marked, what happens when the wizard comes on screen and leaves it, the actions of
// its rows, cards and buttons, and the texts that depend on the services' state.
//
// It works through four narrow views of the services (SetupAudio, SetupCamera, SetupScreens,
// SetupPhone). Any of them may be null when the program lacks the service: its step then shows
// the empty state and its actions do nothing. The model owns none of them. It reads and writes the
// output settings ("extEnabled", "webEnabled", "stripEnabled") and "setupDone" directly.
//
// Main thread only. The signals tell the view which part to read again.
#include "Microphone/MicDevice.h"
#include "Picture/AspectRatio.h"
#include "Recorder/TakeRecorder.h"
#include "Setup/PrompterTarget.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class SetupAudio;
class SetupCamera;
class SetupPhone;
class SetupScreens;

class SetupWizardModel : public QObject {
    Q_OBJECT
public:
    struct Ports {
        SetupAudio* audio = nullptr;
        SetupCamera* camera = nullptr;
        SetupScreens* screens = nullptr;
        SetupPhone* phone = nullptr;
    };

    // The step titles the root view gives the wizard, in order.
    static QStringList defaultSteps();

    // `onFinish` is called last by finish().
    SetupWizardModel(Ports ports, std::function<void()> onFinish, QStringList steps = defaultSteps(),
                     QObject* parent = nullptr);

    // --- Frame
    const QStringList& steps() const { return steps_; }
    int stepIndex() const { return stepIndex_; }
    bool isLastStep() const { return stepIndex_ + 1 >= steps_.size(); }
    // "Krok 3 z 4: Format".
    QString chipsLabel() const;
    // "Wstecz": one step back (nothing on the first).
    void back();
    // The forward button: one step on, or finish() on the last step.
    void forward();
    // Marks setup done, logs the summary line, then calls onFinish.
    void finish();

    // Each time the wizard comes on screen: log, list the inputs, start metering, list the
    // cameras, detect the screens, switch the preview on and start it, take the target from the
    // settings. Leaving stops the capture unless a take records.
    void onAppear();
    void onDisappear();

    // --- Camera step
    QList<TakeRecorder::Camera> cameras() const;
    std::optional<QString> selectedCameraID() const;
    QImage previewImage() const;
    // A row: the choice is stored, then a running capture moves to it.
    void chooseCamera(const QString& id);
    void searchCameras();

    // --- Microphone step
    QList<MicDevice> devices() const;
    std::optional<QString> selectedDeviceUID() const;
    double inputLevel() const;
    // The default row (none) or a device row: the engine first, then the recorder with the
    // engine's choice or, for the system default, the input it stands for.
    void chooseMicrophone(const std::optional<QString>& uid);
    void relistMicrophones();
    // The marked row: none = the default row, a UID = that device's row; nothing is marked when
    // the chosen device is not listed.
    bool isDefaultMicrophoneMarked() const;
    bool isMicrophoneMarked(const QString& uid) const;
    // The warning under the meter while the input runs at a telephone rate; none otherwise.
    std::optional<QString> microphoneWarning() const;
    static QString lowRateWarning(double rateHz);

    // --- Format step
    AspectRatio aspectRatio() const;
    // A card: the recording frame is stored, then a running capture is reconfigured, every time.
    void chooseAspect(AspectRatio aspect);

    // --- Prompter step
    PrompterTarget target() const { return target_; }
    // The target the output settings describe (webEnabled, then a found external screen, then
    // the strip).
    PrompterTarget currentTarget() const;
    // A row: marks the target and applies it.
    void chooseTarget(PrompterTarget target);
    // Writes the three output settings for `target`, starts or stops the phone output, logs.
    void applyTarget(PrompterTarget target);
    std::optional<QString> screenName() const;
    std::optional<QString> phoneURL() const;
    std::optional<QString> phoneError() const;
    int phoneClients() const;

Q_SIGNALS:
    void stepChanged();
    void targetChanged();
    void camerasChanged(); // the list or the choice
    void previewChanged();
    void microphonesChanged(); // the list, the choice or the low-rate warning
    void levelChanged();
    void formatChanged();
    void screenChanged();
    void phoneChanged();

private:
    void setStepIndex(int index);
    void setTarget(PrompterTarget target);
    void onCameraChoiceChanged();

    QPointer<SetupAudio> audio_;
    QPointer<SetupCamera> camera_;
    QPointer<SetupScreens> screens_;
    QPointer<SetupPhone> phone_;
    std::function<void()> onFinish_;
    QStringList steps_;
    int stepIndex_ = 0;
    PrompterTarget target_ = PrompterTarget::strip;
    // The preview was asked for on coming on screen while no camera was chosen yet (a fresh
    // installation): the recorder then starts nothing, so the camera its listing chooses is
    // started once it is published.
    bool previewWaitsForCamera_ = false;
};
