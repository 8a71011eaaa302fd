#pragma once
// The wizard's four views of the program's services: thin adapters that forward each call and
// each change signal, and own nothing. Every service outlives the adapters made over it (the
// composition root keeps the services; a wizard's adapters go with the wizard).
#include "Setup/SetupAudio.h"
#include "Setup/SetupCamera.h"
#include "Setup/SetupPhone.h"
#include "Setup/SetupScreens.h"

class AudioBackend;
class ExternalPrompter;
class PhoneOutput;
class SpeechSync;
class TakeRecorder;

// The engine's inputs, choice and level; `audio` (may be null: no inputs) lists the devices.
class EngineSetupAudio : public SetupAudio {
    Q_OBJECT
public:
    EngineSetupAudio(SpeechSync& engine, AudioBackend* audio, QObject* parent = nullptr);

    QList<MicDevice> devices() const override;
    std::optional<QString> selectedDeviceUID() const override;
    double inputLevel() const override;
    std::optional<double> lowQualityInputRate() const override;
    void relistDevices() override;
    void startMonitor() override;
    void selectDevice(const std::optional<QString>& uid) override;
    std::optional<QString> sensibleDefaultUID() const override;

private:
    SpeechSync& engine_;
    AudioBackend* audio_;
};

class RecorderSetupCamera : public SetupCamera {
    Q_OBJECT
public:
    explicit RecorderSetupCamera(TakeRecorder& recorder, QObject* parent = nullptr);

    QList<Camera> cameras() const override;
    std::optional<QString> selectedCameraID() const override;
    void setSelectedCameraID(const std::optional<QString>& id) override;
    QImage previewImage() const override;
    void setPreviewOn(bool on) override;
    AspectRatio aspectRatio() const override;
    void setAspectRatio(AspectRatio aspect) override;
    void refreshCameras() override;
    void startPreview() override;
    void stopSessionIfIdle() override;
    void switchCameraInFlight() override;
    void switchAspectRatioInFlight() override;
    void switchMic(const std::optional<QString>& uid) override;

private:
    TakeRecorder& recorder_;
};

class ExternalSetupScreens : public SetupScreens {
    Q_OBJECT
public:
    explicit ExternalSetupScreens(ExternalPrompter& external, QObject* parent = nullptr);

    void refreshDetection() override;
    std::optional<QString> screenName() const override;
    QString selectedScreen() const override;
    void setSelectedScreen(const QString& target) override;

private:
    ExternalPrompter& external_;
};

class WebSetupPhone : public SetupPhone {
    Q_OBJECT
public:
    explicit WebSetupPhone(PhoneOutput& web, QObject* parent = nullptr);

    void start() override;
    void stop() override;
    std::optional<QString> url() const override;
    std::optional<QString> lastError() const override;
    int clientCount() const override;

private:
    PhoneOutput& web_;
};
