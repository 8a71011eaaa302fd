/*
 * Follows a reader through a script by voice or at constant tempo. Starting by voice asks for
 * speech and then microphone permission, then begins either the newer analyzer or the older
 * recogniser; recognised text reaches consume, which moves the matcher's cursor and publishes
 * progress, position and pace from it. Answers from the older recogniser may come on other
 * threads, so onMain queues them to the main thread, where most state lives without a lock; the
 * recognition requests are shared and need requestLock_. Generation counters tell a current answer
 * from one whose start or task has been replaced.
 */
#include "Following/SpeechSync.h"

#include "Base/Grapheme.h"
#include "Base/SettingsKeys.h"
#include "Base/SyncLog.h"
#include "Following/ReplayReading.h"
#include "Microphone/AudioDevices.h"
#include "Script/TranscriptCollector.h"

#include "Audio/AudioBackend.h"

#include <QCoreApplication>

#include <cmath>

namespace {
int leadWords() { return int(SettingsKeys::leadWords.read()); }
} // namespace

SpeechSync::SpeechSync(Backends backends, QObject* parent)
    : QObject(parent)
    , backends_(backends)
    , clock_(backends.clock ? *backends.clock : Clock::system())
    , self_(this)
{
    lastResultDate_ = clock_.now();
    setSelectedDeviceUID(SettingsKeys::micUID.read());
    // Set directly rather than through the setter, as nothing can be connected to the change
    // signal during construction.
    if (backends_.audio)
        devices_ = AudioDevices::listInputDevices(*backends_.audio);
}

SpeechSync::~SpeechSync()
{
    // A replay's reading thread touches the requests: it ends before anything else goes.
    stopReplays();
    // Nothing may call back into a half-destroyed engine: the audio tap stops first.
    audioEngine_.reset();
    if (task_)
        task_->cancel();
    if (cmdTask_)
        cmdTask_->cancel();
    std::lock_guard lock(requestLock_);
    if (request_)
        request_->endAudio();
    if (cmdRequest_)
        cmdRequest_->endAudio();
}

// Work is queued even when the caller is already on the main thread, so it never runs inside the
// caller. It is posted to the application object because the engine may be gone by then; the
// guarded pointer is tested only when the work runs, on the thread that would also delete the
// engine.
void SpeechSync::onMain(QPointer<SpeechSync> self, std::function<void(SpeechSync&)> work)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, work = std::move(work)] {
            if (self)
                work(*self);
        },
        Qt::QueuedConnection);
}

// ---- published state ----

void SpeechSync::setProgress(double v) { publish(progress_, v, &SpeechSync::progressChanged); }

void SpeechSync::setCharIndex(int v) { publish(charIndex_, v, &SpeechSync::charIndexChanged); }

void SpeechSync::setIsRunning(bool v) { publish(isRunning_, v, &SpeechSync::isRunningChanged); }

void SpeechSync::setStatus(const QString& v) { publish(status_, v, &SpeechSync::statusChanged); }

void SpeechSync::setLastHeard(const QString& v) { publish(lastHeard_, v, &SpeechSync::lastHeardChanged); }

void SpeechSync::setInputLevel(double v) { publish(inputLevel_, v, &SpeechSync::inputLevelChanged); }

void SpeechSync::setLowQualityInputRate(std::optional<double> v)
{
    publish(lowQualityInputRate_, v, &SpeechSync::lowQualityInputRateChanged);
}

void SpeechSync::setWpm(int v) { publish(wpm_, v, &SpeechSync::wpmChanged); }

void SpeechSync::setCountdown(std::optional<int> v) { publish(countdown_, v, &SpeechSync::countdownChanged); }

void SpeechSync::setDevices(const QList<MicDevice>& devices)
{
    publish(devices_, devices, &SpeechSync::devicesChanged);
}

void SpeechSync::setSelectedDeviceUID(const std::optional<QString>& v)
{
    // Every assignment is stored, so "micUID" always holds the choice.
    SettingsKeys::micUID.write(v);
    publish(selectedDeviceUID_, v, &SpeechSync::selectedDeviceUIDChanged);
}

void SpeechSync::setTempoBiegnie(bool v) { publish(tempoBiegnie_, v, &SpeechSync::tempoBiegnieChanged); }

void SpeechSync::setTranscript(TranscriptCollector* collector) { transcript_ = collector; }

TranscriptCollector* SpeechSync::transcript() const { return transcript_.data(); }

bool SpeechSync::hasSessionRequest() const
{
    std::lock_guard lock(requestLock_);
    return request_ != nullptr;
}

bool SpeechSync::hasCommandRequest() const
{
    std::lock_guard lock(requestLock_);
    return cmdRequest_ != nullptr;
}

// ---- script and position ----

bool SpeechSync::trybTempa() { return SettingsKeys::trybPrzewijania.read() == SettingsKeys::trybTempo; }

void SpeechSync::setScript(const QString& text)
{
    // The matcher comes first, because the tempo is loaded with the tokens it has just built.
    matcher_.rebuild(text);
    tempo_.wczytaj(matcher_.tokens(), clock_.now());
    setProgress(0);
    setCharIndex(0);
}

void SpeechSync::upewnijSkrypt(const QString& text)
{
    // The position survives repeated calls with the same text, since setScript() would send it
    // back to 0. A running session keeps its script whatever is passed.
    if (text.isEmpty() || isRunning_)
        return;
    if (matcher_.sourceText() != text)
        setScript(text);
}

void SpeechSync::resetPosition()
{
    // The matcher, the tempo and the published values each hold a position, so all are moved to
    // the start together.
    matcher_.rewind();
    SyncLog::log(QStringLiteral("RESET cursor=0"));
    tempo_.skocz(0, clock_.now());
    setProgress(0);
    setCharIndex(0);
}

void SpeechSync::poRecznymRuchu()
{
    // The matcher's cursor is the source here: it must already be at its new place, and the tempo
    // and the published values follow it. The character position runs ahead by the lead words when
    // following the voice, but not at constant tempo.
    setProgress(matcher_.progressFraction());
    tempo_.skocz(matcher_.cursor, clock_.now());
    setCharIndex(matcher_.charOffset(trybTempa() ? 0 : leadWords()));
}

void SpeechSync::zmienionoTryb()
{
    if (isRunning_)
        return;
    // The lead differs between the modes, so the published position is worked out again for the
    // same cursor.
    poRecznymRuchu();
    SyncLog::log(QStringLiteral("TRYB przewijania: ")
                 + (trybTempa() ? QStringLiteral("stałe tempo") : QStringLiteral("za głosem")));
}

// ---- starting and stopping ----

void SpeechSync::start()
{
    if (isRunning_)
        return;
    SyncLog::log(QStringLiteral("=== START requested ==="));
    // Constant tempo branches off before any permission is asked for.
    if (trybTempa()) {
        startTempo();
        return;
    }
    stopCmdStream();
    setStatus(QStringLiteral("Proszę o uprawnienia…"));
    // A newer start (or a stop) makes this one stale; its answers are then ignored.
    const quint64 generation = ++startGeneration_;
    // Marks the time between the request and the answers, when isRunning_ is still false; stop()
    // uses it to recognise a start it must abandon.
    preparingStart_ = true;
    auto answer = [guard = self_, generation](SpeechAuthorization a) {
        onMain(guard, [generation, a](SpeechSync& self) { self.continueStart(generation, a); });
    };
    if (backends_.legacyRecognizer)
        backends_.legacyRecognizer->requestAuthorization(answer);
    else
        answer(SpeechAuthorization::Authorized); // nothing to ask on this system
}

void SpeechSync::continueStart(quint64 generation, SpeechAuthorization authorization)
{
    // If a start took generation 5 and a stop has since raised the counter to 6, the answer
    // carrying 5 ends here.
    if (generation != startGeneration_)
        return;
    SyncLog::log(QStringLiteral("AUTH speech=") + QString::number(int(authorization)));
    if (authorization != SpeechAuthorization::Authorized) {
        preparingStart_ = false;
        setStatus(QStringLiteral("Brak zgody na rozpoznawanie mowy (Ustawienia > Prywatność)."));
        return;
    }
    // The microphone is asked about only once speech is authorised. The generation is compared
    // again in the answer, because a stop or a newer start may have come while the question was
    // open.
    requestMicPermission([this, generation](bool granted) {
        if (generation != startGeneration_)
            return;
        preparingStart_ = false;
        SyncLog::log(QStringLiteral("AUTH mic=") + (granted ? QStringLiteral("true") : QStringLiteral("false")));
        if (!granted) {
            setStatus(QStringLiteral("Brak zgody na mikrofon (Ustawienia > Prywatność)."));
            return;
        }
        if (wantsAnalyzer())
            beginModern();
        else
            beginLegacy(true);
    });
}

// Every request carries the command phrases; only a session's request also gets the script and the
// cursor. On-device recognition is demanded just where the recogniser offers it, since elsewhere
// the request could not be served without the network.
std::shared_ptr<RecognitionRequest> SpeechSync::makeRequest(bool forSession) const
{
    auto r = std::make_shared<RecognitionRequest>();
    r->shouldReportPartialResults = true;
    r->taskHint = RecognitionTaskHint::Dictation;
    r->requiresOnDeviceRecognition
        = backends_.legacyRecognizer && backends_.legacyRecognizer->supportsOnDeviceRecognition();
    // What the reader is expected to say: a recogniser may adapt its vocabulary to it.
    if (forSession) {
        r->contextualText = matcher_.sourceText();
        r->contextualPosition = matcher_.cursor;
    }
    r->contextualStrings = VoiceCommandSpotter::phrases();
    return r;
}

void SpeechSync::beginLegacy(bool firstStart)
{
    // Checked before anything is torn down, so an unavailable recogniser leaves the present task
    // and request alone.
    if (!backends_.legacyRecognizer || !backends_.legacyRecognizer->isAvailable()) {
        setStatus(QStringLiteral("Rozpoznawanie pl-PL niedostępne na tym komputerze."));
        return;
    }
    // Whatever ran before ends here, so no earlier task keeps recognising unseen.
    cancelTask();
    finishRequest();
    auto request = makeRequest(true);
    {
        // The request is built outside the lock, which is held only for the swap that other
        // threads can see.
        std::lock_guard lock(requestLock_);
        request_ = request;
    }
    spotter_ = VoiceCommandSpotter{};
    // A restart leaves the audio tap alone and only changes the request behind it. On a first
    // start the request is already in place, so the first buffers have somewhere to go. If the tap
    // fails, isRunning_ is still false on return.
    if (firstStart && !audioEngineRunning() && !startAudioTap())
        return;
    if (transcript_)
        transcript_->beginStream();
    // Raising the generation names the new task and at the same time disowns results of the old
    // one that are still queued.
    task_ = startRecognition(request, ++legacyGeneration_, &SpeechSync::handleLegacyResult);
    setIsRunning(true);
    lastResultDate_ = clock_.now();
    setStatus(backends_.legacyRecognizer->supportsOnDeviceRecognition()
                  ? QStringLiteral("Słucham (legacy, on-device pl-PL)")
                  : QStringLiteral("Słucham (legacy, pl-PL przez sieć)"));
    SyncLog::log(QStringLiteral("LEGACY started firstStart=")
                 + (firstStart ? QStringLiteral("true") : QStringLiteral("false")));
}

std::shared_ptr<RecognitionTask> SpeechSync::startRecognition(std::shared_ptr<RecognitionRequest> request,
                                                              quint64 generation, ResultHandler handler)
{
    return backends_.legacyRecognizer->recognitionTask(
        request,
        [guard = self_, generation, handler](const std::optional<RecognitionResult>& r,
                                             const std::optional<RecognitionError>& e) {
            // The result and error arrive by reference, so they are copied into the queued call,
            // which runs after this callback has returned.
            onMain(guard, [generation, handler, r, e](SpeechSync& self) { (self.*handler)(generation, r, e); });
        });
}

void SpeechSync::handleLegacyResult(quint64 generation, const std::optional<RecognitionResult>& result,
                                    const std::optional<RecognitionError>& error)
{
    // A newer task exists: this one's results were on their way when it was replaced.
    if (generation != legacyGeneration_)
        return;
    if (result) {
        consume(result->formattedString);
        if (transcript_) {
            QList<TranscriptCollector::Segment> words;
            words.reserve(result->segments.size());
            for (const RecognitionSegment& s : result->segments)
                words.append(TranscriptCollector::Segment{s.substring, s.timestamp, s.duration});
            transcript_->updateCurrent(words);
        }
        // Comes after the transcript update because restarting commits the current words; in the
        // other order the final ones would miss that commit.
        if (result->isFinal) {
            SyncLog::log(QStringLiteral("LEGACY final, restart"));
            restartLegacy();
        }
    }
    if (error) {
        SyncLog::log(QStringLiteral("LEGACY error ") + SyncLog::sanitized(error->localizedDescription));
        // stop() clears isRunning_ before it cancels the task, so an error caused by the
        // cancellation does not revive the session.
        if (isRunning_)
            restartLegacy();
    }
}

// Commits the words so far, ends the task and its request, then begins a new one at once if the
// last restart is long enough ago. Otherwise one delayed restart is scheduled and further calls
// fold into it, so a recogniser that fails immediately cannot spin in a tight loop.
void SpeechSync::restartLegacy()
{
    if (transcript_)
        transcript_->commitCurrent();
    matcher_.lastTailSig.clear();
    cancelTask();
    finishRequest();
    if (!isRunning_)
        return;
    const double now = clock_.now();
    if (now - lastLegacyRestart_ >= kLegacyRestartSpacing) {
        lastLegacyRestart_ = now;
        beginLegacy(false);
        return;
    }
    if (legacyRestartPending_)
        return;
    legacyRestartPending_ = true;
    SyncLog::log(QStringLiteral("LEGACY restart odłożony o 2 s (za częste)"));
    clock_.after(kLegacyRestartDelay, this, [this] {
        legacyRestartPending_ = false;
        // The session may have been stopped during the delay, or stopped and started again with a
        // task of its own; in both cases nothing is to be done.
        if (isRunning_ && !task_) {
            lastLegacyRestart_ = clock_.now();
            beginLegacy(false);
        }
    });
}

void SpeechSync::finishRequest()
{
    // Ending the audio and dropping the request happen under one lock, so another thread taking it
    // finds either a live request or none.
    std::lock_guard lock(requestLock_);
    if (request_)
        request_->endAudio();
    request_.reset();
}

void SpeechSync::cancelTask()
{
    if (task_) {
        task_->cancel();
        task_.reset();
    }
}

bool SpeechSync::wantsAnalyzer() const
{
    // The newer generation counts as present here whenever an analyzer is given.
    return backends_.analyzer && !SettingsKeys::forceLegacy.read();
}

void SpeechSync::announceStopped()
{
    // Shared by a finished session and a start abandoned before it began; both go back to
    // listening for commands when that is wanted.
    setStatus(QStringLiteral("Zatrzymano"));
    SyncLog::log(QStringLiteral("STOP"));
    if (wantCommands_)
        startCmdStream();
}

void SpeechSync::stop()
{
    // A start still asking for permissions is abandoned: it would otherwise begin a session
    // nobody stops.
    ++startGeneration_;
    // Here isRunning_ is normally still false, so the stop is announced at this point and the
    // check below returns.
    if (preparingStart_) {
        preparingStart_ = false;
        announceStopped();
    }
    if (!isRunning_)
        return;
    // Cleared before the tasks are cancelled, since the restart code reads it to decide whether to
    // go on.
    setIsRunning(false);
    if (tempoBiegnie_)
        stopTempo();
    if (replayTask_) {
        // Cancelling only tells the reading to finish early; this drops the pointer and does not
        // delete the object.
        replayTask_->cancel();
        replayTask_ = nullptr;
    }
    cancelTask();
    finishRequest();
    if (modernBox_ || usingModern_)
        stopModern();
    // Announced last, because it may start the command stream, which should find the session's own
    // task and request already gone.
    announceStopped();
}

// ---- results ----

void SpeechSync::runCommands(const QList<VoiceCommand>& commands)
{
    for (VoiceCommand c : commands) {
        SyncLog::log(QStringLiteral("GLOS komenda ") + rawValue(c));
        if (onCommand)
            onCommand(c);
    }
}

void SpeechSync::consume(const QString& text, bool fromReplay)
{
    // Words spoken in a recording must not trigger commands. The second test covers text from a
    // replay that arrives when replayTask_ is already cleared.
    if (!replayTask_ && !fromReplay)
        runCommands(spotter_.znajdz(text));
    lastResultDate_ = clock_.now();
    setLastHeard(Grapheme::suffix(text, 80));
    // The matcher moves first; progress, character position and pace are all read from its new
    // cursor.
    matcher_.update(text);
    setProgress(matcher_.progressFraction());
    setCharIndex(matcher_.charOffset(leadWords()));
    updatePace();
}

// Pace is the cursor's movement across a sliding window, measured from the oldest sample still
// inside it. Going from token 100 to token 120 in 8 s gives 20 / 8 * 60 = 150 per minute, provided
// the window and the minimum span admit it.
void SpeechSync::updatePace()
{
    const double now = clock_.now();
    paceSamples_.append({now, matcher_.cursor});
    paceSamples_.removeIf([now](const std::pair<double, int>& s) { return now - s.first > kPaceWindow; });
    if (paceSamples_.isEmpty())
        return;
    const auto& oldest = paceSamples_.first();
    const double span = now - oldest.first;
    // Over a very short span a small jump looks huge: 2 tokens in half a second would read as 240.
    // Until the span is long enough the last published value stays.
    if (span < kPaceMinimumSpan)
        return;
    const double perMinute = double(matcher_.cursor - oldest.second) / span * 60.0;
    // A cursor that moved back gives a negative rate, which is shown as 0.
    setWpm(std::max(0, int(std::trunc(perMinute))));
}
