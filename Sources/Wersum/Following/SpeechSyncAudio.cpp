// The microphone side of the engine: the one audio engine shared by metering and recognition,
// the device choice, every buffer's way in (feed), the level, and the three guards.
#include "Following/SpeechSync.h"

#include "Base/SyncLog.h"
#include "Following/AudioWatchdog.h"
#include "Following/ModernTranscriber.h"
#include "Microphone/AudioDevices.h"
#include "Microphone/AudioLevel.h"
#include "PlatformExceptionGuard.h"

#include "Audio/AudioBackend.h"

#include <cmath>

namespace {
// A failure to remove the tap changes nothing: the engine is stopped anyway.
void removeTapQuietly(AudioEngine& engine)
{
    PlatformExceptionGuard::catchException([&] { engine.removeTap(); });
}

void removeTapAndStop(AudioEngine& engine)
{
    removeTapQuietly(engine);
    engine.stop();
}
} // namespace

// False both before the first tap, when no engine exists yet, and for an engine that was stopped,
// so callers may dereference audioEngine_ once this returns true.
bool SpeechSync::audioEngineRunning() const { return audioEngine_ && audioEngine_->isRunning(); }

// With no sound system the answer is yes: startMonitor then goes on to startAudioTap, which shows
// the not-ready status and returns false.
void SpeechSync::requestMicPermission(std::function<void(bool)> answer)
{
    // Asked without blocking; the answer comes back on the main thread like any other.
    const bool granted = backends_.audio ? backends_.audio->recordPermission() : true;
    onMain(self_, [answer = std::move(answer), granted](SpeechSync&) { answer(granted); });
}

// Returns true when sound can be expected, from the engine's own tap or from outside. Each attempt
// builds a new engine, so the device and its format are read afresh; on failure the status line
// already holds the reason.
bool SpeechSync::startAudioTap()
{
    // The outside source calls feed() itself, so this counts as success although
    // audioEngineRunning() stays false.
    if (externalFeed_)
        return true;
    if (!backends_.audio) {
        setStatus(QStringLiteral("Mikrofon nie jest gotowy, spróbuj ponownie."));
        return false;
    }
    audioEngine_ = backends_.audio->makeEngine();
    // The device is set before inputFormat() is read, so that the format is asked of the engine
    // with the chosen input.
    const std::optional<quint32> dev = applySelectedDevice(*audioEngine_);
    AudioFormat format = audioEngine_->inputFormat();
    if (dev) {
        AudioDevices::preferHighestRate(*backends_.audio, *dev);
        // A rate that can't be read becomes 0, which clears the low-quality notice and leaves the
        // engine's own format in use.
        const double rate = backends_.audio->nominalSampleRate(*dev).value_or(0.0);
        if (rate > 0) {
            if (rate < 44100) {
                SyncLog::log(QStringLiteral("AUDIO NISKA JAKOŚĆ: wejście na %1 Hz").arg(qint64(rate)));
                setLowQualityInputRate(rate);
            } else {
                setLowQualityInputRate(std::nullopt);
            }
            // The format was read before preferHighestRate, so it can differ from the device's
            // rate. With 44100 Hz in the format and 48000 Hz on the device, the tap is installed
            // at 48000 Hz with the channel count unchanged; a difference of up to 1 Hz is ignored.
            if (std::fabs(rate - format.sampleRate) > 1 && format.channels > 0) {
                SyncLog::log(QStringLiteral("AUDIO węzeł %1Hz != urządzenie %2Hz -> tap na nominał")
                                 .arg(SyncLog::number(format.sampleRate), SyncLog::number(rate)));
                format = AudioFormat{rate, format.channels};
            }
        } else {
            setLowQualityInputRate(std::nullopt);
        }
    }
    if (format.sampleRate == 0 || format.channels == 0) {
        setStatus(QStringLiteral("Mikrofon nie jest gotowy, spróbuj ponownie."));
        SyncLog::log(QStringLiteral("AUDIO skip: format nie gotowy (%1Hz/%2ch)")
                         .arg(SyncLog::number(format.sampleRate))
                         .arg(format.channels));
        return false;
    }
    PlatformError error;
    const bool installed = PlatformExceptionGuard::catchException(
        [&] {
            audioEngine_->removeTap();
            // The engine dies before the rest of the service, so the tap never outlives it.
            audioEngine_->installTap(format, kTapFrames, [this](const PcmView& buffer) { feed(buffer); });
        },
        &error);
    // One text serves both failures: it starts as the exception's description, and start(), tried
    // only once the tap is in, can put its own reason there.
    QString description = QString::fromStdString(error.description);
    if (installed && audioEngine_->start(&description)) {
        SyncLog::log(QStringLiteral("AUDIO started fmt=%1Hz dev=%2 backend=%3")
                         .arg(SyncLog::number(format.sampleRate),
                              selectedDeviceUID_ ? SyncLog::sanitized(*selectedDeviceUID_) : QStringLiteral("default"),
                              usingModern_ ? QStringLiteral("modern") : QStringLiteral("legacy")));
        return true;
    }
    setStatus(QStringLiteral("Nie udało się uruchomić audio: ") + description);
    SyncLog::log(QStringLiteral("AUDIO-START-FAIL ") + description);
    removeTapQuietly(*audioEngine_);
    return false;
}

// Returns the device that was set, or none when the engine stays on its default input; the caller
// then leaves out the rate handling.
std::optional<quint32> SpeechSync::applySelectedDevice(AudioEngine& engine)
{
    std::optional<QString> uid = selectedDeviceUID_;
    if (!uid) {
        const std::optional<MicDevice> fallback = AudioDevices::sensibleDefault(*backends_.audio);
        if (!fallback)
            return std::nullopt;
        // This lookup only feeds the log; the fallback is already chosen. Its uid stays local, so
        // selectedDeviceUID_ remains empty and the choice is made again at the next start.
        if (const auto sys = backends_.audio->defaultInputDevice()) {
            const auto name = backends_.audio->deviceName(*sys);
            if (name && AudioDevices::isCaptureCardName(*name))
                SyncLog::log(QStringLiteral("AUDIO domyślny to grabber (%1) -> biorę: %2")
                                 .arg(SyncLog::sanitized(*name), SyncLog::sanitized(fallback->name)));
        }
        uid = fallback->uid;
    }
    const std::optional<quint32> id = AudioDevices::deviceID(*backends_.audio, *uid);
    if (!id)
        return std::nullopt;
    engine.setCurrentDevice(*id); // a refusal leaves the default input, as the platform would
    return id;
}

void SpeechSync::feed(const PcmView& buffer)
{
    // Noted before the replay check, so buffers arriving during a replay still count as flowing
    // sound.
    flowGuard_.noteFeed();
    // While a replay runs its recogniser hears the file only; the level is still metered.
    if (!replayActive_.load()) {
        // The copied pointer keeps the transcriber alive through the conversion even if
        // stopModern() empties modernBox_ on the main thread meanwhile.
        std::shared_ptr<ModernTranscriber> modern;
        {
            std::lock_guard lock(requestLock_);
            if (request_)
                request_->append(buffer);
            if (cmdRequest_)
                cmdRequest_->append(buffer);
            modern = modernBox_;
        }
        // Converting for the analyzer takes a while: outside the lock.
        if (modern)
            modern->feed(buffer);
    }
    levelRelay_.post(level(buffer));
}

double SpeechSync::level(const PcmView& buffer) { return AudioLevel::level(buffer); }

void SpeechSync::updateLevel(double level)
{
    setInputLevel(AudioLevel::smoothed(inputLevel_, level));
    // One line per 90 buffers: at 1024 frames and 48000 Hz that is about every 1.9 seconds.
    if (++levelTick_ % 90 == 0)
        SyncLog::log(QString::asprintf("LEVEL %.3f monitoring=%s running=%s", inputLevel_, monitoring_ ? "1" : "0",
                                       isRunning_ ? "1" : "0"));
    // Only a live session on the older recogniser is watched, as restartLegacy() is the remedy.
    // The test takes the raw level of this buffer, not the smoothed one.
    if (isRunning_ && !tempoBiegnie_ && !usingModern_ && !replayActive_.load()
        && AudioWatchdog::fire(level, clock_.now(), lastResultDate_)) {
        SyncLog::log(QStringLiteral("WATCHDOG: głos jest, wyników brak >8s -> restart rozpoznawania"));
        restartLegacy();
    }
}

void SpeechSync::startMonitor()
{
    // monitorStarting_ covers the wait for the permission answer, when no engine runs yet and a
    // second call would otherwise start another attempt.
    if (monitorStarting_ || audioEngineRunning())
        return;
    monitorStarting_ = true;
    requestMicPermission([this](bool granted) {
        SyncLog::log(QStringLiteral("MONITOR perm=") + (granted ? QStringLiteral("true") : QStringLiteral("false")));
        // Checked again because a session may have started the tap while the answer was on its
        // way.
        if (granted && !audioEngineRunning()) {
            if (startAudioTap()) {
                monitoring_ = true;
                monitorRetryCount_ = 0;
                startFlowGuard();
                SyncLog::log(QStringLiteral("MONITOR started (wspólny silnik)"));
            } else if (monitorRetryCount_ <= 4 && !monitorRestartPending_) {
                // Failures that find the count at 0 to 4 each schedule a retry, so five retries
                // follow the first attempt; a success sets the count back to 0. A refused
                // permission schedules none.
                ++monitorRetryCount_;
                monitorRestartPending_ = true;
                clock_.after(kMonitorRetrySeconds, this, [this] {
                    // Cleared before the new attempt, so that its failure can schedule the next
                    // one.
                    monitorRestartPending_ = false;
                    startMonitor();
                });
            }
        }
        monitorStarting_ = false;
    });
}

void SpeechSync::stopMonitor()
{
    // A running session records through the same engine, so metering can't be stopped under it.
    if (isRunning_)
        return;
    monitoring_ = false;
    setInputLevel(0);
    if (audioEngineRunning())
        removeTapAndStop(*audioEngine_);
}

void SpeechSync::selectDevice(const std::optional<QString>& uid)
{
    // Stored before the restart below, because applySelectedDevice() reads it from there.
    setSelectedDeviceUID(uid);
    SyncLog::log(QStringLiteral("DEVICE select uid=") + (uid ? SyncLog::sanitized(*uid) : QStringLiteral("default")));
    const bool wasRunning = isRunning_;
    if (wasRunning)
        stop();
    monitoring_ = false;
    setInputLevel(0);
    // The old engine has to stop first: startMonitor() returns at once while one is running, and
    // the former device would stay in use.
    if (audioEngineRunning())
        removeTapAndStop(*audioEngine_);
    if (wasRunning)
        start();
    else
        startMonitor();
}

void SpeechSync::setExternalFeed(bool on)
{
    if (on == externalFeed_)
        return;
    // Set before the tap is touched, since startAudioTap() does nothing while this is true.
    externalFeed_ = on;
    if (on) {
        SyncLog::log(QStringLiteral("AUDIO źródło: sesja kamery (tap silnika śpi)"));
        if (audioEngineRunning())
            removeTapAndStop(*audioEngine_);
    } else {
        SyncLog::log(QStringLiteral("AUDIO źródło: własny tap silnika"));
        // The own tap comes back only if a session or the metering needs sound.
        if (isRunning_ || monitoring_)
            startAudioTap();
    }
}

void SpeechSync::startFlowGuard()
{
    flowGuard_.start(this, [this] { flowGuardTick(); });
}

void SpeechSync::flowGuardTick()
{
    // A replay feeds its recogniser itself and has stopped the microphone: the guard stands aside.
    switch (flowGuard_.decide(monitoring_, isRunning_ && !replayActive_.load(), externalFeed_)) {
    case AudioFlowGuard::Remedy::None:
        break;
    case AudioFlowGuard::Remedy::BackToOwnTap:
        SyncLog::log(QStringLiteral("FLOW-GUARD: sesja nie karmi od 3 s -> wracam na tap silnika"));
        // This also starts the own tap, so no further step is needed here.
        setExternalFeed(false);
        break;
    case AudioFlowGuard::Remedy::RebuildTap:
        SyncLog::log(QStringLiteral("FLOW-GUARD: tap nie karmi od 3 s -> restart tapu"));
        if (audioEngineRunning())
            removeTapAndStop(*audioEngine_);
        startAudioTap();
        break;
    }
}
