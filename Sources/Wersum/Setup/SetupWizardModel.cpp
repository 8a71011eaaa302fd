/*
 * Runs the setup wizard's logic: step navigation, the choices made on each step, and the output
 * settings that follow from the prompter target. Signals from the four service views are merged
 * into a few signals per step, on which the view reads the getters again; values are not cached
 * here, apart from the step index and the marked target. A choice goes the other way: it is stored
 * in the service first, then a running capture or output is told to follow. onAppear() prepares
 * the services and must run before the getters can be expected to show fresh lists, and
 * onDisappear() ends the waiting for a camera and the idle capture. Each service pointer is
 * checked before use because it may be null from the start or become null when its object dies.
 */
#include "Setup/SetupWizardModel.h"

#include "Base/SettingsKeys.h"
#include "Base/SyncLog.h"
#include "Outputs/ScreenRules.h"
#include "Setup/SetupAudio.h"
#include "Setup/SetupCamera.h"
#include "Setup/SetupPhone.h"
#include "Setup/SetupScreens.h"

#include <cmath>

// The order is the step index used everywhere else; the model itself reads a title only to build
// chipsLabel().
QStringList SetupWizardModel::defaultSteps()
{
    return {QStringLiteral("Kamera"), QStringLiteral("Mikrofon"), QStringLiteral("Format"),
            QStringLiteral("Prompter")};
}

SetupWizardModel::SetupWizardModel(Ports ports, std::function<void()> onFinish, QStringList steps, QObject* parent)
    : QObject(parent)
    , audio_(ports.audio)
    , camera_(ports.camera)
    , screens_(ports.screens)
    , phone_(ports.phone)
    , onFinish_(std::move(onFinish))
    , steps_(std::move(steps))
{
    // Checks the member because the parameter has been moved from. With no steps, chipsLabel()
    // would index an empty list.
    Q_ASSERT(!steps_.isEmpty());
    if (audio_) {
        // List, choice and rate share one signal, while the level has its own, so a meter update
        // does not make the view read the device rows again.
        connect(audio_, &SetupAudio::devicesChanged, this, &SetupWizardModel::microphonesChanged);
        connect(audio_, &SetupAudio::selectedDeviceUIDChanged, this, &SetupWizardModel::microphonesChanged);
        connect(audio_, &SetupAudio::lowQualityInputRateChanged, this, &SetupWizardModel::microphonesChanged);
        connect(audio_, &SetupAudio::inputLevelChanged, this, &SetupWizardModel::levelChanged);
    }
    if (camera_) {
        connect(camera_, &SetupCamera::camerasChanged, this, &SetupWizardModel::camerasChanged);
        // Goes through a slot rather than straight to camerasChanged, because the first choice may
        // also have to start the preview.
        connect(camera_, &SetupCamera::selectedCameraIDChanged, this, &SetupWizardModel::onCameraChoiceChanged);
        connect(camera_, &SetupCamera::previewImageChanged, this, &SetupWizardModel::previewChanged);
        connect(camera_, &SetupCamera::aspectRatioChanged, this, &SetupWizardModel::formatChanged);
    }
    if (screens_)
        connect(screens_, &SetupScreens::screenNameChanged, this, &SetupWizardModel::screenChanged);
    if (phone_) {
        connect(phone_, &SetupPhone::urlChanged, this, &SetupWizardModel::phoneChanged);
        connect(phone_, &SetupPhone::lastErrorChanged, this, &SetupWizardModel::phoneChanged);
        connect(phone_, &SetupPhone::clientCountChanged, this, &SetupWizardModel::phoneChanged);
    }
}

// --- Frame

QString SetupWizardModel::chipsLabel() const
{
    // The title is filled in last, so a percent sign followed by a digit inside it is not taken
    // for a placeholder. The index counts from 0 and the label from 1: index 2 of 4 gives "Krok 3
    // z 4".
    return QStringLiteral("Krok %1 z %2: %3").arg(stepIndex_ + 1).arg(steps_.size()).arg(steps_.at(stepIndex_));
}

void SetupWizardModel::setStepIndex(int index)
{
    // This check is what lets back() pass -1 from the first step: the index stays and no signal
    // goes out.
    if (index < 0 || index >= steps_.size() || index == stepIndex_)
        return;
    stepIndex_ = index;
    Q_EMIT stepChanged();
}

void SetupWizardModel::back() { setStepIndex(stepIndex_ - 1); }

void SetupWizardModel::forward()
{
    if (isLastStep())
        finish();
    else
        setStepIndex(stepIndex_ + 1);
}

void SetupWizardModel::finish()
{
    // Written before the callback, so whatever onFinish_ starts already reads the setup as done.
    SettingsKeys::setupDone.write(true);
    const std::optional<QString> cameraID = selectedCameraID();
    std::optional<QString> mic = selectedDeviceUID();
    // Resolves the system default for the log line only; neither the engine's choice nor the
    // recorder's microphone changes here. "domyślny" is logged just when no input could be found.
    if (!mic && audio_)
        mic = audio_->sensibleDefaultUID();
    SyncLog::log(QStringLiteral("SETUP zakończony: kamera=") + (cameraID ? SyncLog::sanitized(*cameraID) : QStringLiteral("-"))
                 + QStringLiteral(" mik=") + (mic ? SyncLog::sanitized(*mic) : QStringLiteral("domyślny"))
                 + QStringLiteral(" format=") + aspectRatio().rawValue() + QStringLiteral(" cel=")
                 + target_.rawValue());
    if (onFinish_)
        onFinish_();
}

void SetupWizardModel::onAppear()
{
    SyncLog::log(QStringLiteral("SETUP kreator pokazany"));
    if (audio_) {
        audio_->relistDevices();
        audio_->startMonitor();
    }
    if (camera_)
        camera_->refreshCameras();
    // Has to come before currentTarget() below, which asks screenName() and would otherwise judge
    // by an older detection.
    if (screens_)
        screens_->refreshDetection();
    if (camera_) {
        camera_->setPreviewOn(true);
        camera_->startPreview();
        // The camera listing requested above finishes in the background, so on a first run there
        // may be no choice yet and startPreview() has nothing to start. onCameraChoiceChanged()
        // then makes the second attempt.
        previewWaitsForCamera_ = !camera_->selectedCameraID();
    }
    // Only marks the row. Applying the target here would rewrite the output settings and start or
    // stop the phone output merely because the wizard was shown.
    setTarget(currentTarget());
}

void SetupWizardModel::onDisappear()
{
    // Cleared first, so a camera listing that finishes after the wizard has left does not start
    // the capture again.
    previewWaitsForCamera_ = false;
    if (camera_)
        camera_->stopSessionIfIdle();
}

void SetupWizardModel::onCameraChoiceChanged()
{
    // camera_ needs no null check, since this slot runs only on that object's signal. A change to
    // "no camera" keeps the wait going.
    if (previewWaitsForCamera_ && camera_->selectedCameraID()) {
        // Cleared before the start, so the preview is started once per wait even if starting it
        // changes the choice again; later changes reach the capture through chooseCamera().
        previewWaitsForCamera_ = false;
        camera_->startPreview();
    }
    Q_EMIT camerasChanged();
}

// --- Camera step

QList<TakeRecorder::Camera> SetupWizardModel::cameras() const
{
    return camera_ ? camera_->cameras() : QList<TakeRecorder::Camera>{};
}

std::optional<QString> SetupWizardModel::selectedCameraID() const
{
    return camera_ ? camera_->selectedCameraID() : std::nullopt;
}

QImage SetupWizardModel::previewImage() const { return camera_ ? camera_->previewImage() : QImage(); }

void SetupWizardModel::chooseCamera(const QString& id)
{
    if (!camera_)
        return;
    // Store, then switch: the switch takes no argument and works from the stored choice.
    camera_->setSelectedCameraID(id);
    camera_->switchCameraInFlight();
}

void SetupWizardModel::searchCameras()
{
    if (camera_)
        camera_->refreshCameras();
}

// --- Microphone step

QList<MicDevice> SetupWizardModel::devices() const { return audio_ ? audio_->devices() : QList<MicDevice>{}; }

std::optional<QString> SetupWizardModel::selectedDeviceUID() const
{
    return audio_ ? audio_->selectedDeviceUID() : std::nullopt;
}

double SetupWizardModel::inputLevel() const { return audio_ ? audio_->inputLevel() : 0.0; }

void SetupWizardModel::chooseMicrophone(const std::optional<QString>& uid)
{
    if (!audio_)
        return;
    // The engine comes first because its choice is read back below instead of trusting `uid`. With
    // `uid` none, the engine stays on the default while the recorder is given the input that
    // default stands for, or none if there is no suitable one.
    audio_->selectDevice(uid);
    // The recorder gets a concrete input whenever one can be found, never "the default".
    std::optional<QString> mic = audio_->selectedDeviceUID();
    if (!mic)
        mic = audio_->sensibleDefaultUID();
    if (camera_)
        camera_->switchMic(mic);
}

void SetupWizardModel::relistMicrophones()
{
    if (audio_)
        audio_->relistDevices();
}

bool SetupWizardModel::isDefaultMicrophoneMarked() const { return !selectedDeviceUID().has_value(); }

bool SetupWizardModel::isMicrophoneMarked(const QString& uid) const
{
    // While the system default is chosen this is false for every row, including the device the
    // default stands for, so the default row and a device row are never marked together.
    const std::optional<QString> chosen = selectedDeviceUID();
    return chosen && *chosen == uid;
}

std::optional<QString> SetupWizardModel::microphoneWarning() const
{
    const std::optional<double> rate = audio_ ? audio_->lowQualityInputRate() : std::nullopt;
    if (!rate)
        return std::nullopt;
    return lowRateWarning(*rate);
}

// Dropping the fraction turns 11,025 Hz into "11 kHz" and 16,000 Hz into "16 kHz". A NaN or
// infinite rate counts as 0, because converting it to an integer is undefined in C++.
QString SetupWizardModel::lowRateWarning(double rateHz)
{
    // Whole hertz first, then whole kilohertz, both with the fraction dropped.
    const qint64 hz = std::isfinite(rateHz) ? qint64(rateHz) : 0;
    return QStringLiteral("To wejście pracuje w trybie rozmów (") + QString::number(hz / 1000)
        + QStringLiteral(" kHz), ") + QStringLiteral("więc nagranie zabrzmi jak rozmowa telefoniczna. ")
        + QStringLiteral("Przy słuchawkach Bluetooth pomaga schowanie ich do etui na chwilę. ")
        + QStringLiteral("Do nagrań lepszy będzie mikrofon przewodowy albo wbudowany.");
}

// --- Format step

AspectRatio SetupWizardModel::aspectRatio() const { return camera_ ? camera_->aspectRatio() : AspectRatio(); }

void SetupWizardModel::chooseAspect(AspectRatio aspect)
{
    if (!camera_)
        return;
    camera_->setAspectRatio(aspect);
    camera_->switchAspectRatioInFlight();
}

// --- Prompter step

PrompterTarget SetupWizardModel::currentTarget() const
{
    // The phone wins over everything. With external and strip both on, which is what
    // applyTarget(external) writes, a detected screen gives external and a missing one gives
    // strip. External is returned without a screen only when the strip is off as well.
    const bool ext = SettingsKeys::extEnabled.read();
    if (SettingsKeys::webEnabled.read())
        return PrompterTarget::phone;
    if (ext && screenName())
        return PrompterTarget::external;
    if (SettingsKeys::stripEnabled.read())
        return PrompterTarget::strip;
    return ext ? PrompterTarget::external : PrompterTarget::strip;
}

void SetupWizardModel::setTarget(PrompterTarget target)
{
    // No signal when the mark stays where it was; chooseTarget() still applies the target in that
    // case, so picking the phone row again calls start() again.
    if (target == target_)
        return;
    target_ = target;
    Q_EMIT targetChanged();
}

void SetupWizardModel::chooseTarget(PrompterTarget target)
{
    setTarget(target);
    applyTarget(target);
}

void SetupWizardModel::applyTarget(PrompterTarget target)
{
    const bool external = target == PrompterTarget::external;
    const bool phone = target == PrompterTarget::phone;
    // All three are written on each call, so nothing is left from the previous target. External
    // gives on, off, on; phone gives off, on, off; strip gives off, off, on. The strip thus stays
    // on beside an external screen and goes off only for the phone.
    SettingsKeys::extEnabled.write(external);
    SettingsKeys::webEnabled.write(phone);
    SettingsKeys::stripEnabled.write(!phone);
    // A screen target left on the companion app would never find a screen: the user who picks
    // the external screen here wants the automatic choice.
    if (external && screens_ && screens_->selectedScreen() == ScreenRules::kApkaIos)
        screens_->setSelectedScreen(QString());
    // Leaving the phone target must stop the serving, so stop() is called for both other targets,
    // whether or not it was running.
    if (phone_) {
        if (phone)
            phone_->start();
        else
            phone_->stop();
    }
    SyncLog::log(QStringLiteral("SETUP cel promptera: ") + target.rawValue());
}

std::optional<QString> SetupWizardModel::screenName() const
{
    return screens_ ? screens_->screenName() : std::nullopt;
}

std::optional<QString> SetupWizardModel::phoneURL() const { return phone_ ? phone_->url() : std::nullopt; }

std::optional<QString> SetupWizardModel::phoneError() const { return phone_ ? phone_->lastError() : std::nullopt; }

int SetupWizardModel::phoneClients() const { return phone_ ? phone_->clientCount() : 0; }
