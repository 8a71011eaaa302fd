// The newer analyzer back-end: a live session on a ModernTranscriber, with its status texts and
// its fallbacks to the older recogniser.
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
    const quint64 generation = startGeneration_;
    preparingStart_ = true;
    auto transcriber = makeTranscriber();
    QPointer<SpeechSync> guard = self_;
    transcriber->prepare(
        [guard, generation](double fraction) {
            onMain(guard, [generation, fraction](SpeechSync& self) {
                if (self.startGeneration_ != generation || !self.preparingStart_)
                    return;
                const int percent = int(std::trunc(fraction * 100.0));
                self.setStatus(QStringLiteral("Pobieram model pl-PL: ") + QString::number(percent) + u'%');
            });
        },
        [guard, generation, transcriber](bool ready, std::optional<QString> error) {
            onMain(guard, [generation, transcriber, ready, error](SpeechSync& self) {
                self.continueModern(generation, transcriber, ready, error);
            });
        });
}

void SpeechSync::continueModern(quint64 generation, std::shared_ptr<ModernTranscriber> transcriber, bool ready,
                                const std::optional<QString>& error)
{
    if (generation != startGeneration_)
        return; // stopped while preparing: nothing was started
    if (error) {
        preparingStart_ = false;
        SyncLog::log(QStringLiteral("MODERN-FAIL ") + *error + QStringLiteral(" -> legacy"));
        stopModern();
        beginLegacy(true);
        return;
    }
    if (!ready) {
        preparingStart_ = false;
        SyncLog::log(QStringLiteral("MODERN unsupported -> legacy"));
        beginLegacy(true);
        return;
    }
    // Commands are looked for, and subtitle words counted, from the start of this session's text.
    spotter_ = VoiceCommandSpotter{};
    if (transcript_)
        transcript_->beginApproximate();
    QPointer<SpeechSync> guard = self_;
    std::weak_ptr<ModernTranscriber> weak = transcriber;
    transcriber->onText = [guard, weak](const QString& text) {
        onMain(guard, [weak, text](SpeechSync& self) {
            if (!self.isCurrentTranscriber(weak.lock()))
                return;
            self.consume(text);
            if (self.transcript_)
                self.transcript_->updateApproximate(text);
        });
    };
    transcriber->start([guard, generation, transcriber](std::optional<QString> error) {
        onMain(guard, [generation, transcriber, error](SpeechSync& self) {
            self.finishModernStart(generation, transcriber, error);
        });
    });
}

void SpeechSync::finishModernStart(quint64 generation, std::shared_ptr<ModernTranscriber> transcriber,
                                   const std::optional<QString>& error)
{
    if (generation != startGeneration_) {
        // Stopped while the analyzer started: it must not keep listening unseen.
        transcriber->stop([transcriber] {});
        return;
    }
    preparingStart_ = false;
    if (error) {
        SyncLog::log(QStringLiteral("MODERN-FAIL ") + *error + QStringLiteral(" -> legacy"));
        transcriber->stop([transcriber] {});
        stopModern();
        beginLegacy(true);
        return;
    }
    {
        std::lock_guard lock(requestLock_);
        modernBox_ = transcriber;
    }
    usingModern_ = true;
    if (!audioEngineRunning() && !startAudioTap()) {
        // The tap's failure text stays in the status; the analyzer goes with the session.
        stopModern();
        return;
    }
    setIsRunning(true);
    setStatus(QStringLiteral("Słucham (SpeechAnalyzer, on-device pl-PL)"));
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
