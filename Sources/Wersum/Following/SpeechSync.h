#pragma once
// The speech-following engine: owns the reading position in the current script and publishes
// it, with the share read, the pace, the last words heard and a status line. It runs one kind
// of session at a time: the voice with the older recogniser or the newer analyzer, the
// constant-tempo clock, or the replay of a recording; besides that it keeps the microphone
// (level metering) and a separate command stream for spoken commands.
//
// Everything here lives on the main thread, except feed() and the two recognition requests,
// which the audio path feeds under requestLock_. Recogniser callbacks arrive on threads of
// their own and hop to the main thread; they do nothing once the engine is gone.
//
// The source is split by concern: SpeechSync.cpp (session core), SpeechSyncTempo.cpp,
// SpeechSyncCommands.cpp, SpeechSyncAudio.cpp, SpeechSyncAnalyzer.cpp, SpeechSyncReplay.cpp.
#include "Base/Clock.h"
#include "Microphone/AudioFlowGuard.h"
#include "Microphone/LevelRelay.h"
#include "Microphone/MicDevice.h"
#include "Script/ScriptMatcher.h"
#include "Script/TempoZegar.h"
#include "Script/VoiceCommand.h"
#include "Script/VoiceCommandSpotter.h"

#include "Audio/PcmView.h"
#include "Media/AudioConverter.h"
#include "Media/AudioFileReader.h"
#include "Speech/SpeechAnalyzer.h"
#include "Speech/SpeechRecognizer.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class AudioBackend;
class AudioEngine;
class ModernTranscriber;
class ReplayReading;
class TranscriptCollector;

class SpeechSync : public QObject {
    Q_OBJECT
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(int charIndex READ charIndex NOTIFY charIndexChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString lastHeard READ lastHeard NOTIFY lastHeardChanged)
    Q_PROPERTY(double inputLevel READ inputLevel NOTIFY inputLevelChanged)
    Q_PROPERTY(int wpm READ wpm NOTIFY wpmChanged)
    Q_PROPERTY(bool tempoBiegnie READ tempoBiegnie NOTIFY tempoBiegnieChanged)

public:
    // What the engine works with; whatever is left out is treated as absent (no recogniser, no
    // analyzer, no sound system) and the clock defaults to the system clock.
    struct Backends {
        SpeechRecognizer* legacyRecognizer = nullptr; // the older recogniser for "pl-PL"
        SpeechAnalyzer* analyzer = nullptr;           // the newer analyzer
        AudioBackend* audio = nullptr;
        Clock* clock = nullptr;
        // Reads a replay's file; none = the FFmpeg reader.
        AudioFileReader::Factory fileReaders;
        // The analyzer's format converters; none = the FFmpeg converter.
        AudioConverter::Factory converters;
        // Where a replay reads its file; none = a thread of the engine's own.
        QThread* replayThread = nullptr;
    };

    explicit SpeechSync(Backends backends, QObject* parent = nullptr);
    ~SpeechSync() override;

    // Published state.
    double progress() const { return progress_; }
    int charIndex() const { return charIndex_; }
    bool isRunning() const { return isRunning_; }
    QString status() const { return status_; }
    QString lastHeard() const { return lastHeard_; }
    double inputLevel() const { return inputLevel_; }
    std::optional<double> lowQualityInputRate() const { return lowQualityInputRate_; }
    int wpm() const { return wpm_; }
    // The countdown's step on every display (3, 2, 1; none when not counting). Nothing here
    // writes it: the prompter screen's countdown sets it before a start.
    std::optional<int> countdown() const { return countdown_; }
    void setCountdown(std::optional<int> value);
    QList<MicDevice> devices() const { return devices_; }
    void setDevices(const QList<MicDevice>& devices);
    std::optional<QString> selectedDeviceUID() const { return selectedDeviceUID_; }
    bool tempoBiegnie() const { return tempoBiegnie_; }

    // The subtitle collector, held weakly; set by the launch sequence.
    void setTranscript(TranscriptCollector* collector);
    TranscriptCollector* transcript() const;

    // The aligner and the constant-tempo clock. Manual moves change the matcher's cursor and
    // then call poRecznymRuchu(); the canvas reads the clock while drawing.
    ScriptMatcher& matcher() { return matcher_; }
    const ScriptMatcher& matcher() const { return matcher_; }
    TempoZegar& tempo() { return tempo_; }
    const TempoZegar& tempo() const { return tempo_; }

    // Receives spotted voice commands on the main thread, synchronously, in spoken order.
    std::function<void(VoiceCommand)> onCommand;

    // Session core.
    void setScript(const QString& text);
    void start();
    void stop();
    void resetPosition();
    void zmienionoTryb();
    void upewnijSkrypt(const QString& text);
    void poRecznymRuchu();
    // The stored "trybPrzewijania" is exactly "tempo".
    static bool trybTempa();

    // Voice commands.
    void setCommandListening(bool on);

    // Audio input (SpeechSyncAudio.cpp).
    void selectDevice(const std::optional<QString>& uid);
    void startMonitor();
    void stopMonitor();
    void setExternalFeed(bool external);
    // Any thread: the tap's audio thread or the camera's capture queue.
    void feed(const PcmView& buffer);
    // Any thread: one buffer's level on the 0…1 scale.
    static double level(const PcmView& buffer);
    // The sound system the engine records from (views list its devices with it); may be null.
    AudioBackend* audioBackend() const { return backends_.audio; }

    static constexpr int kTapFrames = 1024;
    static constexpr double kMonitorRetrySeconds = 2.0;

    // Replay of a recording (SpeechSyncReplay.cpp): the file's sound goes through recognition
    // instead of the microphone, twice as fast as real time. Does nothing while the engine runs.
    void startReplay(const QString& filePath);
    bool replayInProgress() const;

    // Read-outs for tests and diagnostics.
    bool hasSessionRequest() const;
    bool hasCommandRequest() const;
    bool hasCommandTask() const { return cmdTask_ != nullptr; }
    bool usingModern() const { return usingModern_; }

    static constexpr double kLegacyRestartSpacing = 1.5; // a restart at once when the last is older
    static constexpr double kReplayRequestCutFrom = 40.0;  // a replay's request ends at a pause after this
    static constexpr double kReplayRequestSeconds = 50.0;  // or here, below the older recogniser's minute
    static constexpr double kReplayPauseBelowLoudest = 0.1; // a pause: a block this far below the loudest
    static constexpr double kLegacyRestartDelay = 2.0;   // otherwise one deferred restart
    static constexpr double kCommandStreamReopen = 1.0;
    static constexpr double kTempoTick = 0.1;
    static constexpr double kPaceWindow = 30.0;
    static constexpr double kPaceMinimumSpan = 5.0;

Q_SIGNALS:
    void progressChanged();
    void charIndexChanged();
    void isRunningChanged();
    void statusChanged();
    void lastHeardChanged();
    void inputLevelChanged();
    void lowQualityInputRateChanged();
    void wpmChanged();
    void countdownChanged();
    void devicesChanged();
    void selectedDeviceUIDChanged();
    void tempoBiegnieChanged();

private:
    // Session core (SpeechSync.cpp).
    void restartLegacy();
    void beginLegacy(bool firstStart);
    void finishRequest();
    // Cancels the older recogniser's task of the session or replay, if one runs.
    void cancelTask();
    // The newer analyzer, unless none is given or "forceLegacy" asks for the older recogniser.
    bool wantsAnalyzer() const;
    // The end of every stop: the status, the log line, and the command stream back if wanted.
    void announceStopped();
    // `fromReplay`: text of a replay, in which no command is acted on (also when it arrives
    // after the replay has ended).
    void consume(const QString& text, bool fromReplay = false);
    void updatePace();
    // A request of the voice session (the script and the commands to be heard) or of the
    // command stream (the commands alone).
    std::shared_ptr<RecognitionRequest> makeRequest(bool forSession) const;
    void handleLegacyResult(quint64 generation, const std::optional<RecognitionResult>& result,
                            const std::optional<RecognitionError>& error);
    // A task of the older recogniser on `request` whose results and errors reach `handler` on the
    // main thread with the task's generation.
    using ResultHandler = void (SpeechSync::*)(quint64 generation, const std::optional<RecognitionResult>& result,
                                               const std::optional<RecognitionError>& error);
    std::shared_ptr<RecognitionTask> startRecognition(std::shared_ptr<RecognitionRequest> request, quint64 generation,
                                                      ResultHandler handler);
    void continueStart(quint64 generation, SpeechAuthorization authorization);
    void runCommands(const QList<VoiceCommand>& commands);
    // Runs `work` on the main thread unless the engine is gone by then; from any thread (the
    // guard is made on the main thread, where the callback is set up).
    static void onMain(QPointer<SpeechSync> guard, std::function<void(SpeechSync&)> work);

    // Constant tempo (SpeechSyncTempo.cpp).
    void startTempo();
    void stopTempo();
    void tempoTick();

    // Command stream (SpeechSyncCommands.cpp).
    void startCmdStream();
    void stopCmdStream();
    void restartCmdStream();
    void handleCommandResult(quint64 generation, const std::optional<RecognitionResult>& result,
                             const std::optional<RecognitionError>& error);

    // Audio input (SpeechSyncAudio.cpp).
    bool startAudioTap();
    bool audioEngineRunning() const;
    std::optional<quint32> applySelectedDevice(AudioEngine& engine);
    void updateLevel(double level);
    void startFlowGuard();
    void flowGuardTick();
    // The answer comes on the main thread.
    void requestMicPermission(std::function<void(bool)> answer);

    // Newer analyzer (SpeechSyncAnalyzer.cpp). One start of it, for the microphone or for a
    // replay's file, runs through the same steps: prepared, started, then the session; each
    // answer is checked against the start generation it carries.
    struct AnalyzerStart {
        quint64 generation = 0;
        std::optional<QString> replayPath; // none: the live microphone
    };
    void beginModern();
    void stopModern();
    std::shared_ptr<ModernTranscriber> makeTranscriber();
    void beginAnalyzer(const AnalyzerStart& start);
    void analyzerPrepared(const AnalyzerStart& start, std::shared_ptr<ModernTranscriber> transcriber, bool ready,
                          const std::optional<QString>& error);
    void analyzerStarted(const AnalyzerStart& start, std::shared_ptr<ModernTranscriber> transcriber,
                         const std::optional<QString>& error);
    // The live session falls back to the older recogniser; a replay fails.
    void analyzerFailed(const AnalyzerStart& start, const QString& error);
    // True (and a replay's preparation given up) when a stop or a newer start came meanwhile.
    bool abandonedStart(const AnalyzerStart& start);
    // Whether text from `transcriber` belongs to what the engine runs now.
    bool isCurrentTranscriber(const std::shared_ptr<ModernTranscriber>& transcriber) const;

    // Replay (SpeechSyncReplay.cpp).
    void failModernReplay(const QString& description);
    void abandonReplayPreparation();
    void beginLegacyReplay(const QString& path);
    // The older recogniser's request a replay feeds (guarded by requestLock_). That recogniser
    // takes about a minute of audio a request and drops what comes after, possibly long after it
    // was fed on a busy machine, so the replay hands the file over in shorter requests itself: it
    // ends one at a pause once kReplayRequestCutFrom seconds are in (at kReplayRequestSeconds at
    // the latest), keeps the blocks that follow, and gives them to the next request, opened once
    // the last has delivered its final words. A request that ends on its own hands over too.
    struct LegacyReplayFeed {
        std::shared_ptr<RecognitionRequest> request;
        double seconds = 0;  // of audio given to `request`
        double loudest = 0;  // RMS of the loudest block so far
        bool handingOver = false;
        double heldRate = 0;
        std::vector<std::vector<float>> held; // blocks for the next request
    };
    using ReplayFeed = std::shared_ptr<LegacyReplayFeed>;
    void openLegacyReplayRequest(const ReplayFeed& feed);
    void startReplayReading(const QString& path, std::shared_ptr<ModernTranscriber> modern, ReplayFeed feed);
    void endReplay(ReplayReading* reading, std::shared_ptr<ModernTranscriber> modern, ReplayFeed feed);
    void stopReplays();
    // The older recogniser's replay ends once it has delivered its last result (bounded).
    void drainLegacyReplay(const ReplayFeed& feed, std::function<void()> end);
    void legacyReplayDrained();
    void armLegacyReplayDrain();

    // Publishing: each emits its signal when the value changes.
    // Stores a published value and signals only when it changed.
    template <typename T, typename U>
    void publish(T& field, const U& value, void (SpeechSync::*changed)())
    {
        if (field != value) {
            field = value;
            Q_EMIT(this->*changed)();
        }
    }
    void setProgress(double v);
    void setCharIndex(int v);
    void setIsRunning(bool v);
    void setStatus(const QString& v);
    void setLastHeard(const QString& v);
    void setInputLevel(double v);
    void setLowQualityInputRate(std::optional<double> v);
    void setWpm(int v);
    void setSelectedDeviceUID(const std::optional<QString>& v);
    void setTempoBiegnie(bool v);

    Backends backends_;
    Clock& clock_;
    // Made once on the main thread; callbacks on other threads copy it.
    QPointer<SpeechSync> self_;

    // Published.
    double progress_ = 0;
    int charIndex_ = 0;
    bool isRunning_ = false;
    QString status_ = QStringLiteral("Gotowy");
    QString lastHeard_;
    double inputLevel_ = 0;
    std::optional<double> lowQualityInputRate_;
    int wpm_ = 0;
    std::optional<int> countdown_;

    QPointer<TranscriptCollector> transcript_;
    QList<std::pair<double, int>> paceSamples_; // (time, cursor) of the last 30 s
    double lastResultDate_ = 0;
    int levelTick_ = 0;
    bool monitorStarting_ = false;
    bool monitorRestartPending_ = false;
    int monitorRetryCount_ = 0;
    QList<MicDevice> devices_;
    std::optional<QString> selectedDeviceUID_;
    std::shared_ptr<RecognitionRequest> request_; // guarded by requestLock_
    mutable std::mutex requestLock_;              // guards request_, cmdRequest_ and modernBox_
    std::shared_ptr<RecognitionTask> task_;
    std::shared_ptr<ModernTranscriber> modernBox_;
    bool usingModern_ = false;
    std::unique_ptr<AudioEngine> audioEngine_;
    bool monitoring_ = false;
    QPointer<ReplayReading> replayTask_;
    VoiceCommandSpotter spotter_;
    VoiceCommandSpotter cmdSpotter_;
    bool wantCommands_ = false;
    std::shared_ptr<RecognitionRequest> cmdRequest_; // guarded by requestLock_
    std::shared_ptr<RecognitionTask> cmdTask_;
    bool cmdRestartPending_ = false;
    ScriptMatcher matcher_;
    bool tempoBiegnie_ = false;
    TempoZegar tempo_;
    Clock::TimerId tempoTimer_ = 0;
    double lastLegacyRestart_ = -std::numeric_limits<double>::infinity();
    bool legacyRestartPending_ = false;
    // lastFeedDate (written by feed on the audio thread), lastHealDate and the guard's timer.
    AudioFlowGuard flowGuard_{clock_};
    bool externalFeed_ = false;

    // A start in preparation (permissions asked) carries this number; stop() and a newer start
    // move it on, and the stale start is abandoned when its answers come.
    quint64 startGeneration_ = 0;
    bool preparingStart_ = false;
    // Each recognition task carries the number it was started with; once a newer task exists,
    // results of an older one (already on their way) are dropped.
    quint64 legacyGeneration_ = 0;
    quint64 cmdGeneration_ = 0;

    // Replays: the reading tasks not yet ended (owned here, freed on the main thread once their
    // end arrives), the engine's own reading thread, and whether a replay owns the recogniser
    // (being prepared or reading): live audio and the command stream then stay away from it.
    std::set<ReplayReading*> replayReadings_;
    std::unique_ptr<QThread> ownReplayThread_;
    std::atomic<bool> replayActive_{false};
    bool replayPreparing_ = false;
    std::function<void()> legacyReplayEnd_;
    Clock::TimerId legacyReplayEndTimer_ = 0;
    static constexpr double kReplayDrainSeconds = 30.0;

    // Every buffer's level reaches updateLevel on the main thread, one call per buffer, without
    // the audio thread allocating.
    LevelRelay levelRelay_{[this](double level) { updateLevel(level); }};
};
