/*
 * Connects the wizard's narrow interfaces to the speech engine, the recorder, the external screen
 * output and the phone output. Calls go down to the service held by reference, and the service's
 * change signals come back up as the interface's own signals, so the wizard never connects to a
 * service directly. No adapter keeps a copy of a value: each getter asks the service at the moment
 * of the call. The microphone adapter does slightly more than forward, since it lists the devices
 * through the audio backend and hands the result to the engine.
 */
#include "Setup/SetupAdapters.h"

#include "Following/SpeechSync.h"
#include "Microphone/AudioDevices.h"
#include "Outputs/ExternalPrompter.h"
#include "Outputs/PhoneOutput.h"
#include "Recorder/TakeRecorder.h"

EngineSetupAudio::EngineSetupAudio(SpeechSync& engine, AudioBackend* audio, QObject* parent)
    : SetupAudio(parent)
    , engine_(engine)
    , audio_(audio)
{
    // Signal-to-signal connections: the engine's change is re-emitted as this object's own signal
    // with no slot between. Qt drops them when either end is destroyed, so the destructor has
    // nothing to undo.
    connect(&engine_, &SpeechSync::devicesChanged, this, &SetupAudio::devicesChanged);
    connect(&engine_, &SpeechSync::selectedDeviceUIDChanged, this, &SetupAudio::selectedDeviceUIDChanged);
    connect(&engine_, &SpeechSync::inputLevelChanged, this, &SetupAudio::inputLevelChanged);
    connect(&engine_, &SpeechSync::lowQualityInputRateChanged, this, &SetupAudio::lowQualityInputRateChanged);
}

QList<MicDevice> EngineSetupAudio::devices() const { return engine_.devices(); }

std::optional<QString> EngineSetupAudio::selectedDeviceUID() const { return engine_.selectedDeviceUID(); }

double EngineSetupAudio::inputLevel() const { return engine_.inputLevel(); }

std::optional<double> EngineSetupAudio::lowQualityInputRate() const { return engine_.lowQualityInputRate(); }

// The engine holds the list but is given it from here, so devices() shows the new inputs only
// after this call. Without a backend an empty list is still handed over, which replaces any
// earlier one instead of leaving stale rows.
void EngineSetupAudio::relistDevices()
{
    engine_.setDevices(audio_ ? AudioDevices::listInputDevices(*audio_) : QList<MicDevice>{});
}

void EngineSetupAudio::startMonitor() { engine_.startMonitor(); }

void EngineSetupAudio::selectDevice(const std::optional<QString>& uid) { engine_.selectDevice(uid); }

std::optional<QString> EngineSetupAudio::sensibleDefaultUID() const
{
    // Passing no choice asks what the system default resolves to, so the answer does not depend on
    // the input currently selected in the engine.
    return AudioDevices::chosenUID(std::nullopt, audio_);
}

RecorderSetupCamera::RecorderSetupCamera(TakeRecorder& recorder, QObject* parent)
    : SetupCamera(parent)
    , recorder_(recorder)
{
    connect(&recorder_, &TakeRecorder::camerasChanged, this, &SetupCamera::camerasChanged);
    connect(&recorder_, &TakeRecorder::selectedCameraIDChanged, this, &SetupCamera::selectedCameraIDChanged);
    connect(&recorder_, &TakeRecorder::previewImageChanged, this, &SetupCamera::previewImageChanged);
    connect(&recorder_, &TakeRecorder::aspectRatioChanged, this, &SetupCamera::aspectRatioChanged);
}

QList<SetupCamera::Camera> RecorderSetupCamera::cameras() const { return recorder_.cameras(); }

std::optional<QString> RecorderSetupCamera::selectedCameraID() const { return recorder_.selectedCameraID(); }

// Hands over the choice only; moving a capture that already runs is the separate
// switchCameraInFlight() call, which has to come after this one so that it finds the new choice.
void RecorderSetupCamera::setSelectedCameraID(const std::optional<QString>& id) { recorder_.setSelectedCameraID(id); }

QImage RecorderSetupCamera::previewImage() const { return recorder_.previewImage(); }

void RecorderSetupCamera::setPreviewOn(bool on) { recorder_.setPreviewOn(on); }

AspectRatio RecorderSetupCamera::aspectRatio() const { return recorder_.aspectRatio(); }

// Same split as for the camera: the frame is set here, and switchAspectRatioInFlight() then
// applies it to a running capture.
void RecorderSetupCamera::setAspectRatio(AspectRatio aspect) { recorder_.setAspectRatio(aspect); }

void RecorderSetupCamera::refreshCameras() { recorder_.refreshCameras(); }

void RecorderSetupCamera::startPreview() { recorder_.startPreview(); }

void RecorderSetupCamera::stopSessionIfIdle() { recorder_.stopSessionIfIdle(); }

void RecorderSetupCamera::switchCameraInFlight() { recorder_.switchCameraInFlight(); }

void RecorderSetupCamera::switchAspectRatioInFlight() { recorder_.switchAspectRatioInFlight(); }

// None is passed on as it stands and means the recorder's own default; a caller that wants a
// particular input must resolve it first, for example with sensibleDefaultUID().
void RecorderSetupCamera::switchMic(const std::optional<QString>& uid) { recorder_.switchMic(uid); }

ExternalSetupScreens::ExternalSetupScreens(ExternalPrompter& external, QObject* parent)
    : SetupScreens(parent)
    , external_(external)
{
    // The signal is named through ExternalOutput, so ExternalPrompter has to stay convertible to
    // that type for this connection to compile.
    connect(&external_, &ExternalOutput::screenNameChanged, this, &SetupScreens::screenNameChanged);
}

void ExternalSetupScreens::refreshDetection() { external_.refreshDetection(); }

std::optional<QString> ExternalSetupScreens::screenName() const { return external_.screenName(); }

QString ExternalSetupScreens::selectedScreen() const { return external_.selectedScreen(); }

void ExternalSetupScreens::setSelectedScreen(const QString& target) { external_.setSelectedScreen(target); }

WebSetupPhone::WebSetupPhone(PhoneOutput& web, QObject* parent)
    : SetupPhone(parent)
    , web_(web)
{
    // start() returns no result, so these signals are how the wizard learns that an address
    // exists, that serving failed or that a client count changed.
    connect(&web_, &PhoneOutput::urlChanged, this, &SetupPhone::urlChanged);
    connect(&web_, &PhoneOutput::lastErrorChanged, this, &SetupPhone::lastErrorChanged);
    connect(&web_, &PhoneOutput::clientCountChanged, this, &SetupPhone::clientCountChanged);
}

void WebSetupPhone::start() { web_.start(); }

void WebSetupPhone::stop() { web_.stop(); }

std::optional<QString> WebSetupPhone::url() const { return web_.url(); }

std::optional<QString> WebSetupPhone::lastError() const { return web_.lastError(); }

int WebSetupPhone::clientCount() const { return web_.clientCount(); }
