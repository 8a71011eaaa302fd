// The newer analyzer back-end: its start (shared by the live session and the replay), the live
// session on a ModernTranscriber with its status texts, and its fallbacks to the older recogniser.
#include "Following/SpeechSync.h"

#include "Base/SyncLog.h"
#include "Following/ModernTranscriber.h"
#include "Script/TranscriptCollector.h"

#include <cmath>

std::shared_ptr<ModernTranscriber> SpeechSync::makeTranscriber()
{
    auto t = ModernTranscriber::make(*backends_.analyzer, clock_,
                                     backends_.converters ? backends_.converters
                                                          : AudioConverter::Factory(&AudioConverter::make));
    // The script the reader follows, as the older recogniser's requests carry it.
    t->contextualText = matcher_.sourceText();
    t->contextualStrings = VoiceCommandSpotter::phrases();
    t->contextualPosition = matcher_.cursor;
    return t;
}

bool SpeechSync::isCurrentTranscriber(const std::shared_ptr<ModernTranscriber>& transcriber) const
{
    if (!transcriber)
        return false;
    std::shared_ptr<ModernTranscriber> box;
    {
        std::lock_guard lock(requestLock_);
        box = modernBox_;
    }
    if (box)
        return box == transcriber;
    // Stopped: the analyzer's last words still count, unless another session runs by now.
    return !isRunning_;
}

void SpeechSync::beginModern()
{
    if (!backends_.analyzer) {
        beginLegacy(true);
        return;
    }
    setStatus(QStringLiteral("Przygotowuję model pl-PL…"));
    // The model may take long to arrive; a stop (or a newer start) meanwhile moves the start
    // generation on, and the session is then not started when the preparation ends.
    preparingStart_ = true;
    beginAnalyzer(AnalyzerStart{startGeneration_, std::nullopt});
}

// ---- one start of the analyzer, for the microphone or for a replay ----

bool SpeechSync::abandonedStart(const AnalyzerStart& start)
{
    if (start.generation == startGeneration_)
        return false;
    // Stopped (or started anew) meanwhile: nothing was started. A replay gives the recogniser
    // back; stop() has logged and shown the stop already.
    if (start.replayPath)
        abandonReplayPreparation();
    return true;
}

void SpeechSync::beginAnalyzer(const AnalyzerStart& start)
{
    if (abandonedStart(start))
        return;
    auto transcriber = makeTranscriber();
    QPointer<SpeechSync> guard = self_;
    auto progress = [guard, generation = start.generation, replay = start.replayPath.has_value()](double fraction) {
        // A model download shows no percentage during a replay.
        if (replay)
            return;
        onMain(guard, [generation, fraction](SpeechSync& self) {
            if (self.startGeneration_ != generation || !self.preparingStart_)
                return;
            const int percent = int(std::trunc(fraction * 100.0));
            self.setStatus(QStringLiteral("Pobieram model pl-PL: ") + QString::number(percent) + u'%');
        });
    };
    transcriber->prepare(progress, [guard, start, transcriber](bool ready, std::optional<QString> error) {
        onMain(guard, [start, transcriber, ready, error](SpeechSync& self) {
            self.analyzerPrepared(start, transcriber, ready, error);
        });
    });
}

void SpeechSync::analyzerPrepared(const AnalyzerStart& start, std::shared_ptr<ModernTranscriber> transcriber,
                                  bool ready, const std::optional<QString>& error)
{
    if (abandonedStart(start))
        return;
    if (error) {
        analyzerFailed(start, *error);
        return;
    }
    if (!ready) {
        preparingStart_ = false;
        if (start.replayPath) {
            replayPreparing_ = false;
            SyncLog::log(QStringLiteral("REPLAY modern unsupported -> legacy"));
            beginLegacyReplay(*start.replayPath);
        } else {
            SyncLog::log(QStringLiteral("MODERN unsupported -> legacy"));
            beginLegacy(true);
        }
        return;
    }
    // A replay's text moves the position only; a live session's is searched for commands, and its
    // subtitle words counted, from the start of this session's text.
    const bool fromReplay = start.replayPath.has_value();
    if (!fromReplay) {
        spotter_ = VoiceCommandSpotter{};
        if (transcript_)
            transcript_->beginApproximate();
    }
    QPointer<SpeechSync> guard = self_;
    std::weak_ptr<ModernTranscriber> weak = transcriber;
    transcriber->onText = [guard, weak, fromReplay](const QString& text) {
        onMain(guard, [weak, text, fromReplay](SpeechSync& self) {
            if (!self.isCurrentTranscriber(weak.lock()))
                return;
            self.consume(text, fromReplay);
            if (!fromReplay && self.transcript_)
                self.transcript_->updateApproximate(text);
        });
    };
    transcriber->start([guard, start, transcriber](std::optional<QString> error) {
        onMain(guard,
               [start, transcriber, error](SpeechSync& self) { self.analyzerStarted(start, transcriber, error); });
    });
}

void SpeechSync::analyzerStarted(const AnalyzerStart& start, std::shared_ptr<ModernTranscriber> transcriber,
                                 const std::optional<QString>& error)
{
    if (start.generation != startGeneration_ || error) {
        // Stopped meanwhile, or it did not start: it must not keep listening unseen.
        transcriber->stop([transcriber] {});
        if (!abandonedStart(start))
            analyzerFailed(start, *error);
        return;
    }
    preparingStart_ = false;
    {
        std::lock_guard lock(requestLock_);
        modernBox_ = transcriber;
    }
    usingModern_ = true;
    if (start.replayPath) {
        replayPreparing_ = false;
        setIsRunning(true);
        setStatus(QStringLiteral("Replay (SpeechAnalyzer)…"));
        startReplayReading(*start.replayPath, transcriber, nullptr);
        return;
    }
    if (!audioEngineRunning() && !startAudioTap()) {
        // The tap's failure text stays in the status; the analyzer goes with the session.
        stopModern();
        return;
    }
    setIsRunning(true);
    setStatus(QStringLiteral("Słucham (SpeechAnalyzer, on-device pl-PL)"));
}

void SpeechSync::analyzerFailed(const AnalyzerStart& start, const QString& error)
{
    if (start.replayPath) {
        // No fallback here: the replay is a test of this back-end.
        failModernReplay(error);
        return;
    }
    preparingStart_ = false;
    SyncLog::log(QStringLiteral("MODERN-FAIL ") + error + QStringLiteral(" -> legacy"));
    stopModern();
    beginLegacy(true);
}

void SpeechSync::stopModern()
{
    std::shared_ptr<ModernTranscriber> box;
    {
        std::lock_guard lock(requestLock_);
        box = std::move(modernBox_);
        modernBox_.reset();
    }
    usingModern_ = false;
    // The instance lives until the analyzer has delivered its last results.
    if (box)
        box->stop([box] {});
}
