// Voice commands while no voice session runs: a separate command stream recognises the
// microphone only to look for "Tekstor" and a command word.
#include "Following/SpeechSync.h"

#include "Base/Grapheme.h"
#include "Base/SyncLog.h"

void SpeechSync::setCommandListening(bool on)
{
    wantCommands_ = on;
    if (on) {
        if (!audioEngineRunning() && !monitoring_ && !monitorStarting_)
            startMonitor();
        if (!isRunning_ || tempoBiegnie_)
            startCmdStream();
        SyncLog::log(QStringLiteral("GLOS nasłuch komend włączony"));
    } else {
        stopCmdStream();
        SyncLog::log(QStringLiteral("GLOS nasłuch komend wyłączony"));
    }
}

void SpeechSync::startCmdStream()
{
    if (!wantCommands_)
        return;
    // A voice session spots commands in its own results; a replay is not listened to.
    if (isRunning_ && !tempoBiegnie_)
        return;
    // Nor does the microphone's command stream run beside a replay.
    if (replayActive_)
        return;
    if (cmdTask_)
        return;
    if (!backends_.legacyRecognizer || !backends_.legacyRecognizer->isAvailable())
        return;
    // The stream never asks for permission itself.
    if (backends_.legacyRecognizer->authorizationStatus() != SpeechAuthorization::Authorized)
        return;
    auto request = makeRequest(false);
    {
        std::lock_guard lock(requestLock_);
        cmdRequest_ = request;
    }
    cmdSpotter_ = VoiceCommandSpotter{};
    cmdTask_ = startRecognition(request, ++cmdGeneration_, &SpeechSync::handleCommandResult);
}

void SpeechSync::handleCommandResult(quint64 generation, const std::optional<RecognitionResult>& result,
                                     const std::optional<RecognitionError>& error)
{
    // Results of a closed stream that were already on their way: a newer stream (or none)
    // listens now, and an old command must not fire again.
    if (generation != cmdGeneration_ || !cmdTask_)
        return;
    if (result) {
        const QString text = result->formattedString;
        runCommands(cmdSpotter_.znajdz(text));
        if (result->isFinal && !text.isEmpty()) {
            SyncLog::log(QStringLiteral("GLOS słyszałem: ") + SyncLog::sanitized(Grapheme::suffix(text, 80)));
        }
    }
    if (error || (result && result->isFinal))
        restartCmdStream();
}

void SpeechSync::restartCmdStream()
{
    stopCmdStream();
    if (!wantCommands_ || (isRunning_ && !tempoBiegnie_))
        return;
    if (cmdRestartPending_)
        return;
    cmdRestartPending_ = true;
    clock_.after(kCommandStreamReopen, this, [this] {
        cmdRestartPending_ = false;
        startCmdStream();
    });
}

void SpeechSync::stopCmdStream()
{
    if (cmdTask_) {
        cmdTask_->cancel();
        cmdTask_.reset();
    }
    std::lock_guard lock(requestLock_);
    if (cmdRequest_)
        cmdRequest_->endAudio();
    cmdRequest_.reset();
}
