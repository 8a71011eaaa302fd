// Replay of a recording: the file's sound goes to the recogniser, twice as fast as real time,
// and the recognised text moves the reading position as live speech does. Commands in it are
// not acted on, and while it runs the microphone and the command stream stay away from its
// recogniser.
#include "Following/SpeechSync.h"

#include "Base/SyncLog.h"
#include "Following/ModernTranscriber.h"
#include "Following/ReplayReading.h"

#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>
#include <vector>

bool SpeechSync::replayInProgress() const { return replayTask_ != nullptr; }

void SpeechSync::startReplay(const QString& filePath)
{
    // A start being prepared counts as running here: two sessions must not come of it.
    if (isRunning_ || preparingStart_)
        return;
    stopMonitor();
    SyncLog::reset();
    const QString name = QFileInfo(filePath).fileName();
    SyncLog::log(QStringLiteral("REPLAY start ") + SyncLog::sanitized(name));
    setStatus(QStringLiteral("Replay: ") + name);
    // From here on the recogniser hears the file only.
    replayActive_ = true;
    stopCmdStream();
    if (wantsAnalyzer()) {
        const AnalyzerStart start{++startGeneration_, filePath};
        preparingStart_ = true;
        replayPreparing_ = true;
        QPointer<SpeechSync> guard = self_;
        QMetaObject::invokeMethod(
            this,
            [guard, start] {
                if (guard)
                    guard->beginAnalyzer(start);
            },
            Qt::QueuedConnection);
    } else {
        beginLegacyReplay(filePath);
    }
}

void SpeechSync::abandonReplayPreparation()
{
    // A stop (or another start) came while the replay was being prepared; stop() has logged
    // and shown that already.
    replayPreparing_ = false;
    replayActive_ = replayTask_ != nullptr;
    if (!isRunning_ && !preparingStart_ && wantCommands_)
        startCmdStream();
}

void SpeechSync::failModernReplay(const QString& description)
{
    // No fallback here: the replay is a test of this back-end.
    preparingStart_ = false;
    replayPreparing_ = false;
    replayActive_ = false;
    setStatus(QStringLiteral("Replay błąd: ") + description);
    SyncLog::log(QStringLiteral("REPLAY-FAIL ") + description);
    if (wantCommands_)
        startCmdStream();
}

void SpeechSync::beginLegacyReplay(const QString& path)
{
    if (!backends_.legacyRecognizer || !backends_.legacyRecognizer->isAvailable()) {
        replayActive_ = false;
        setStatus(QStringLiteral("Rozpoznawanie pl-PL niedostępne."));
        if (wantCommands_)
            startCmdStream();
        return;
    }
    cancelTask();
    auto feed = std::make_shared<LegacyReplayFeed>();
    openLegacyReplayRequest(feed);
    setIsRunning(true);
    setStatus(QStringLiteral("Replay (legacy)…"));
    startReplayReading(path, nullptr, feed);
}

void SpeechSync::openLegacyReplayRequest(const ReplayFeed& feed)
{
    cancelTask();
    auto request = makeRequest(true);
    {
        std::lock_guard lock(requestLock_);
        request_ = request;
        feed->request = request;
        feed->seconds = 0;
        feed->handingOver = false;
        // what the file went on with while the last request finished
        for (const std::vector<float>& block : feed->held) {
            request->append(PcmView::monoFloat(block.data(), qint64(block.size()), feed->heldRate));
            feed->seconds += double(block.size()) / feed->heldRate;
        }
        feed->held.clear();
    }
    // The new run's first result is never a repeat of the last run's.
    matcher_.lastTailSig.clear();
    // The replay never restarts the recogniser as a live session does (no commands, no pause):
    // a request that ends while the file goes on only hands the rest of the file to a new one.
    const quint64 generation = ++legacyGeneration_;
    const double opened = clock_.now();
    task_ = backends_.legacyRecognizer->recognitionTask(
        request,
        [guard = self_, generation, feed, opened](const std::optional<RecognitionResult>& r,
                                                  const std::optional<RecognitionError>& error) {
            const bool last = error || (r && r->isFinal);
            const std::optional<QString> text = r ? std::optional<QString>(r->formattedString) : std::nullopt;
            onMain(guard, [generation, text, last, feed, opened](SpeechSync& self) {
                if (generation != self.legacyGeneration_)
                    return;
                if (text)
                    self.consume(*text, true);
                if (!last) {
                    // still decoding what it was given: the wait for its last words starts over
                    if (self.legacyReplayEnd_)
                        self.armLegacyReplayDrain();
                    return;
                }
                bool handingOver;
                bool held;
                {
                    std::lock_guard lock(self.requestLock_);
                    handingOver = feed->handingOver;
                    held = !feed->held.empty();
                }
                if (handingOver && self.replayTask_ && self.isRunning_ && (held || !self.legacyReplayEnd_)) {
                    self.openLegacyReplayRequest(feed);
                    if (self.legacyReplayEnd_) {
                        // the file is over: the new request takes what was held and ends
                        self.finishRequest();
                        self.armLegacyReplayDrain();
                    }
                    return;
                }
                if (self.legacyReplayEnd_) {
                    self.legacyReplayDrained(); // the file's last words are in
                    return;
                }
                // A recogniser that fails at once is not asked again and again.
                if (self.replayTask_ && self.isRunning_ && self.clock_.now() - opened >= kLegacyRestartSpacing)
                    self.openLegacyReplayRequest(feed);
            });
        });
}

void SpeechSync::startReplayReading(const QString& path, std::shared_ptr<ModernTranscriber> modern, ReplayFeed feed)
{
    auto reader = backends_.fileReaders ? backends_.fileReaders() : AudioFileReader::make();
    auto cell = std::make_shared<ReplayReading*>(nullptr);
    auto fed = std::make_shared<std::atomic<bool>>(false);
    ReplayReading::Hooks hooks;
    if (modern) {
        hooks.deliver = [modern](const float* samples, int frames, double rate) {
            modern->feed(PcmView::monoFloat(samples, frames, rate));
        };
    } else {
        // The engine outlives its reading threads (its destructor waits for them).
        hooks.deliver = [this, feed, fed](const float* samples, int frames, double rate) {
            fed->store(true);
            std::lock_guard lock(requestLock_);
            if (feed->handingOver) {
                feed->held.emplace_back(samples, samples + frames);
                feed->heldRate = rate;
                return;
            }
            if (!request_ || request_ != feed->request || frames <= 0 || rate <= 0)
                return;
            request_->append(PcmView::monoFloat(samples, frames, rate));
            feed->seconds += frames / rate;
            double energy = 0;
            for (int i = 0; i < frames; ++i)
                energy += double(samples[i]) * samples[i];
            const double rms = std::sqrt(energy / frames);
            feed->loudest = std::max(feed->loudest, rms);
            const bool pause = rms < feed->loudest * kReplayPauseBelowLoudest;
            if (feed->seconds >= kReplayRequestSeconds || (feed->seconds >= kReplayRequestCutFrom && pause)) {
                feed->handingOver = true;
                request_->endAudio();
            }
        };
    }
    hooks.finished = [guard = self_, cell, modern, feed, fed] {
        auto end = [guard, cell, modern, feed] {
            onMain(guard, [cell, modern, feed](SpeechSync& self) { self.endReplay(*cell, modern, feed); });
        };
        // The recogniser gets the end of its input and delivers its last words first: on a busy
        // machine it may still be decoding audio fed long ago, and the reported progress must be
        // the recording's.
        if (modern)
            modern->stop(end);
        else if (!fed->load())
            end(); // nothing was heard (the file could not be read): nothing to wait for
        else
            onMain(guard, [feed, end](SpeechSync& self) { self.drainLegacyReplay(feed, end); });
    };
    auto* reading = new ReplayReading(clock_, std::move(reader), path, std::move(hooks));
    *cell = reading;
    QThread* thread = backends_.replayThread;
    if (!thread) {
        if (!ownReplayThread_) {
            ownReplayThread_ = std::make_unique<QThread>();
            ownReplayThread_->setObjectName(QStringLiteral("replay"));
            ownReplayThread_->start();
        }
        thread = ownReplayThread_.get();
    }
    reading->moveToThread(thread);
    replayReadings_.insert(reading);
    replayTask_ = reading;
    reading->start();
}

void SpeechSync::drainLegacyReplay(const ReplayFeed& feed, std::function<void()> end)
{
    bool own;
    {
        std::lock_guard lock(requestLock_);
        own = feed && feed->request && request_ == feed->request;
    }
    if (!own || !task_) {
        end();
        return;
    }
    finishRequest();
    // The task's last result (or its error) ends the wait; a recogniser that stops answering
    // does not hold the replay for more than a bounded time after its last answer (on a busy
    // machine it may be decoding audio fed long ago).
    legacyReplayEnd_ = std::move(end);
    armLegacyReplayDrain();
}

void SpeechSync::armLegacyReplayDrain()
{
    clock_.cancel(legacyReplayEndTimer_);
    legacyReplayEndTimer_ = clock_.after(kReplayDrainSeconds, this, [this] { legacyReplayDrained(); });
}

void SpeechSync::legacyReplayDrained()
{
    clock_.cancel(legacyReplayEndTimer_);
    legacyReplayEndTimer_ = 0;
    if (auto end = std::exchange(legacyReplayEnd_, nullptr))
        end();
}

void SpeechSync::endReplay(ReplayReading* reading, std::shared_ptr<ModernTranscriber> modern, ReplayFeed feed)
{
    if (!replayReadings_.count(reading))
        return;
    replayReadings_.erase(reading);
    const bool current = replayTask_ == reading;
    // Stopped half-way and another session started since: that session is left alone.
    const bool otherSession = !current && (isRunning_ || preparingStart_);
    if (feed) {
        bool own;
        {
            std::lock_guard lock(requestLock_);
            own = feed->request && request_ == feed->request;
        }
        if (own)
            finishRequest();
    }
    SyncLog::log(QString::asprintf("REPLAY-DONE progress=%.3f", progress_));
    if (!otherSession) {
        setIsRunning(false);
        if (modern) {
            bool own;
            {
                std::lock_guard lock(requestLock_);
                own = modernBox_ == modern;
            }
            if (own)
                stopModern();
            usingModern_ = false;
        }
        setStatus(QStringLiteral("Replay zakończony"));
    }
    if (current)
        replayTask_ = nullptr;
    replayActive_ = replayTask_ != nullptr || replayPreparing_;
    reading->deleteLater();
    if (!isRunning_ && !preparingStart_ && wantCommands_)
        startCmdStream();
}

void SpeechSync::stopReplays()
{
    std::vector<ReplayReading*> here;
    for (ReplayReading* reading : replayReadings_) {
        reading->cancel();
        // Those on the engine's own thread go with it: it runs their deferred deletion as it ends.
        if (ownReplayThread_ && reading->thread() == ownReplayThread_.get())
            reading->deleteLater();
        else
            here.push_back(reading);
    }
    replayReadings_.clear();
    replayTask_ = nullptr;
    clock_.cancel(legacyReplayEndTimer_);
    legacyReplayEndTimer_ = 0;
    legacyReplayEnd_ = nullptr;
    if (ownReplayThread_) {
        ownReplayThread_->quit();
        ownReplayThread_->wait();
    }
    for (ReplayReading* reading : here)
        delete reading;
}
