// Audio input: the one recording engine shared by level metering and recognition, the device
// choice, and the entry of every audio block (feed).
#include "SpeechSync.h"

#include "AudioDevices.h"
#include "AudioLevel.h"
#include "ModernTranscriber.h"
#include "PlatformExceptionGuard.h"
#include "SyncLog.h"

#include "Audio/AudioBackend.h"

// True only while an engine exists and is running; under an external feed it is false although
// audio may still be arriving.
bool SpeechSync::audioEngineRunning() const
{
    return audioEngine_ && audioEngine_->isRunning();
}

// The answer is passed on through onMain, so callers touch their state there. With no audio
// backend it counts as granted, which lets startAudioTap go on and report the missing microphone
// as a status.
void SpeechSync::requestMicPermission(std::function<void(bool)> answer)
{
    const bool granted = backends_.audio ? backends_.audio->recordPermission() : true;
    onMain(self_, [answer = std::move(answer), granted](SpeechSync&) { answer(granted); });
}

bool SpeechSync::startAudioTap()
{
    // Blocks then reach feed() from outside, so this counts as a success without any engine being
    // made.
    if (externalFeed_)
        return true;
    if (!backends_.audio) {
        setStatus(QStringLiteral("Mikrofon nie jest gotowy, spróbuj ponownie."));
        return false;
    }
    audioEngine_ = backends_.audio->makeEngine();
    // The chosen device comes first, then the sensible default. When neither yields a device id,
    // the engine keeps the input it came with.
    std::optional<QString> uid = selectedDeviceUID_;
    if (!uid) {
        if (auto d = AudioDevices::sensibleDefault(*backends_.audio))
            uid = d->uid;
    }
    if (uid) {
        if (auto id = AudioDevices::deviceID(*backends_.audio, *uid))
            audioEngine_->setCurrentDevice(*id);
    }
    // Read only after the device is set, because the tap is installed with this format. A rate or
    // channel count of 0 means the input is not ready yet.
    const AudioFormat format = audioEngine_->inputFormat();
    if (format.sampleRate <= 0 || format.channels <= 0) {
        setStatus(QStringLiteral("Mikrofon nie jest gotowy, spróbuj ponownie."));
        SyncLog::log(QStringLiteral("AUDIO skip: format nie gotowy (") + QString::number(format.sampleRate, 'f', 1)
                     + QStringLiteral("Hz/") + QString::number(format.channels) + QStringLiteral("ch)"));
        return false;
    }
    // The engine is ours and stops calling the tap before it goes, so the tap may use `this`.
    PlatformError failure;
    // A platform exception turns into false with its text in `failure`, so a refused tap ends as a
    // status message.
    const bool installed = PlatformExceptionGuard::catchException(
        [&] {
            audioEngine_->removeTap();
            audioEngine_->installTap(format, 1024, [this](const PcmView& b) { feed(b); });
        },
        &failure);
    QString error;
    // start() is not tried without a tap; `error` is then still empty and is filled from the
    // caught exception below.
    if (installed && audioEngine_->start(&error)) {
        SyncLog::log(QStringLiteral("AUDIO started fmt=") + QString::number(format.sampleRate, 'f', 1)
                     + QStringLiteral("Hz dev=") + selectedDeviceUID_.value_or(QStringLiteral("default"))
                     + QStringLiteral(" backend=") + (usingModern_ ? QStringLiteral("modern") : QStringLiteral("legacy")));
        return true;
    }
    if (!installed)
        error = QString::fromStdString(failure.description);
    setStatus(QStringLiteral("Nie udało się uruchomić audio: ") + error);
    SyncLog::log(QStringLiteral("AUDIO-START-FAIL ") + error);
    PlatformExceptionGuard::catchException([&] { audioEngine_->removeTap(); });
    return false;
}

// Level metering without recognition. monitorStarting_ covers the time between the request and its
// answer, so a second call cannot start another engine meanwhile.
void SpeechSync::startMonitor()
{
    if (monitorStarting_ || audioEngineRunning())
        return;
    monitorStarting_ = true;
    requestMicPermission([this](bool granted) {
        SyncLog::log(QStringLiteral("MONITOR perm=") + (granted ? QStringLiteral("true") : QStringLiteral("false")));
        // The engine is checked again because recognition may have started it while the answer was
        // pending.
        if (granted && !audioEngineRunning() && startAudioTap()) {
            monitoring_ = true;
            monitorRetryCount_ = 0;
            SyncLog::log(QStringLiteral("MONITOR started (wspólny silnik)"));
        }
        // Cleared on refusal and failure too, or no later call could try again.
        monitorStarting_ = false;
    });
}

void SpeechSync::stopMonitor()
{
    // Recognition uses the same engine, so metering must not stop it.
    if (isRunning_)
        return;
    monitoring_ = false;
    setInputLevel(0);
    if (audioEngineRunning()) {
        PlatformExceptionGuard::catchException([&] { audioEngine_->removeTap(); });
        audioEngine_->stop();
    }
}

// A device is applied only when startAudioTap builds an engine, so a change means stopping
// whatever runs and starting it again in the same mode.
void SpeechSync::selectDevice(const std::optional<QString>& uid)
{
    setSelectedDeviceUID(uid);
    SyncLog::log(QStringLiteral("DEVICE select uid=") + uid.value_or(QStringLiteral("default")));
    const bool wasRunning = isRunning_;
    if (wasRunning)
        stop();
    monitoring_ = false;
    setInputLevel(0);
    // The engine has to be down by now, since startMonitor returns at once while it runs.
    if (audioEngineRunning()) {
        PlatformExceptionGuard::catchException([&] { audioEngine_->removeTap(); });
        audioEngine_->stop();
    }
    if (wasRunning)
        start();
    else
        startMonitor();
}

void SpeechSync::setExternalFeed(bool external)
{
    if (external == externalFeed_)
        return;
    // Set before the restart below, because startAudioTap reads this flag and would otherwise
    // start nothing.
    externalFeed_ = external;
    if (external) {
        SyncLog::log(QStringLiteral("AUDIO źródło: sesja kamery (tap silnika śpi)"));
        if (audioEngineRunning()) {
            PlatformExceptionGuard::catchException([&] { audioEngine_->removeTap(); });
            audioEngine_->stop();
        }
    } else {
        SyncLog::log(QStringLiteral("AUDIO źródło: własny tap silnika"));
        if (isRunning_ || monitoring_)
            startAudioTap();
    }
}

void SpeechSync::feed(const PcmView& buffer)
{
    lastFeedDate_ = clock_.now();
    // While a replay runs its recogniser hears the file only; the level is still metered.
    if (!replayActive_.load()) {
        {
            // The lock is held during append, so the request cannot be swapped or dropped halfway
            // through a block.
            std::lock_guard lock(requestLock_);
            if (request_)
                request_->append(buffer);
        }
        {
            std::lock_guard lock(requestLock_);
            if (cmdRequest_)
                cmdRequest_->append(buffer);
        }
        // Only the pointer is copied under the lock. If stopModern resets modernBox_ meanwhile,
        // this copy keeps the transcriber alive until feed returns, and the lock is not held while
        // it works.
        std::shared_ptr<ModernTranscriber> modern;
        {
            std::lock_guard lock(requestLock_);
            modern = modernBox_;
        }
        if (modern)
            modern->feed(buffer);
    }
    const double level = AudioLevel::level(buffer);
    // The level is measured here, but smoothing needs the previous inputLevel_, so it is done
    // where that value is updated.
    onMain(self_, [level](SpeechSync& self) {
        self.setInputLevel(AudioLevel::smoothed(self.inputLevel_, level));
    });
}
